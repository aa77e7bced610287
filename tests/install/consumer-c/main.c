/* A C program on the installed libtarvelin: three levels of the default tree. */
#include <tarvelin/c/tarvelin.h>

#include <stdio.h>

int main(void) {
    tarvelin_node* node = NULL;
    tarvelin_inputs in;
    const float* entries = NULL;
    size_t count = 0;
    if (tarvelin_node_make(&node) != TARVELIN_OK || tarvelin_default_inputs(&in) != TARVELIN_OK)
        return 1;
    in.add_level = true;
    tarvelin_node_start(node);
    for (int k = 0; k < 3; ++k) tarvelin_node_execute(node, &in);
    tarvelin_node_list(node, &entries, &count);
    printf("libtarvelin %s: entries %zu\n", tarvelin_version_string(), count);
    tarvelin_node_free(node);
    return count == 24 ? 0 : 1;
}
