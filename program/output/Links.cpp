// Link resolution, see Links.h.
#include "output/Links.h"

#include "output/Output.h"
#include "output/Paths.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace tarvelin::program {
namespace output {

// In process 42, /proc/self/fd/3 has the real folder /proc/42/fd, so nothing lies between and the
// result is 3; by way of thread-self, /task/TID lies between.
int heldDescriptor(const std::string& path) {
    const std::string name = nameOf(path);
    // Nine digits at most keep stoi within an int.
    if (name.empty() || name.size() > 9 ||
        name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const std::string dir = folderOf(path);
    std::error_code ec;
    // Only the folder is made canonical: resolving the last name too would follow the descriptor
    // link to the file behind it.
    const std::string folder = fs::canonical(dir.empty() ? "." : dir, ec).string();
    if (ec) return -1;
    const std::string own = "/proc/" + std::to_string(getpid());
    const bool fdFolder = folder.size() > 3 && folder.compare(folder.size() - 3, 3, "/fd") == 0;
    if (!fdFolder || folder.rfind(own + "/", 0) != 0) return -1;
    const std::string between = folder.substr(own.size(), folder.size() - 3 - own.size());
    if (!between.empty() && between.rfind("/task/", 0) != 0) return -1;
    return std::stoi(name);
}

bool followLinks(std::string* path, int* err, int* held) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(*path, ec);
        const bool there = !ec;
        if (!there && ec.value() != ENOENT) {
            *err = ec.value();
            return false;
        }
        const bool link = there && fs::is_symlink(st);
        // A missing name is asked about too, so a closed descriptor such as /dev/fd/9 comes back
        // as held 9, not as a new file to create.
        if (held != nullptr && (!there || link)) {
            *held = heldDescriptor(*path);
            if (*held >= 0) return true;
        }
        if (!link) return true;
        // A relative target counts from the link's own folder: a/l pointing to b gives a/b.
        const fs::path to = fs::read_symlink(*path, ec);
        if (ec) {
            *err = ec.value();
            return false;
        }
        *path = to.is_absolute() ? to.string() : folderOf(*path) + to.string();
    }
    *err = ELOOP;
    return false;
}

}  // namespace output

// A failed walk is ignored: the result is then the last name reached.
std::string linkEnd(const std::string& path) {
    std::string end = path;
    int err = 0;
    output::followLinks(&end, &err);
    return end;
}

}  // namespace tarvelin::program
