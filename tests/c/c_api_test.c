/* libtarvelin driven from plain C (this file is compiled as C).
 *
 *   tarvelin-c-test trace TIMELINE   plays the timeline through the library's
 *       reader and player and writes one line per execution, "N ENTRIES
 *       DIGEST", as `tarvelin play --trace -` does; a timeline that cannot be
 *       read or is wrong gives "tarvelin: MESSAGE" and exit status 2, as the
 *       program does.
 *   tarvelin-c-test misuse           runs the misuse table: each wrong call
 *       gets its documented status and leaves the node usable.
 *   tarvelin-c-test memory           executes with no room to spare: a held
 *       list makes the execution fail, and leave the node as it was.
 *   tarvelin-c-test checkpoints TIMELINE...   for each timeline and a table
 *       of steps k, saves a checkpoint after step k and checks that the node
 *       goes on, and that a restore later into the same node and one into a
 *       fresh node go on, with the very lines of playing straight through
 *       (each execution's list digest, regenerated, levels and entry levels).
 *   tarvelin-c-test levels           plays a table of timelines: the levels
 *       told after each are the node's own, whatever numDiv is set since the
 *       tree grew.
 */
/* getrlimit and sysconf, for the memory case */
#define _XOPEN_SOURCE 700

#include <tarvelin/c/tarvelin.h>

#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <sys/resource.h> /* the memory case: POSIX's limits (Windows has none of these) */
#include <unistd.h>
#endif

/* The node pulls its own steps from the timeline, so the loop below holds no position of its own.
   Exit status 2 is kept for a timeline that cannot be read; a node that cannot be made, or a play
   that stops early, gives 1. Every return after the read gives back what has been made so far, the
   node before the timeline. */
static int trace(const char* path) {
    tarvelin_timeline* timeline = NULL;
    tarvelin_status status = tarvelin_timeline_read(path, &timeline);
    if (status != TARVELIN_OK) {
        fprintf(stderr, "tarvelin: %s\n", tarvelin_last_error());
        return 2;
    }
    tarvelin_node* node = NULL;
    if (tarvelin_node_make(&node) != TARVELIN_OK) {
        fprintf(stderr, "tarvelin: %s\n", tarvelin_last_error());
        tarvelin_timeline_free(timeline);
        return 1;
    }
    uint64_t n = 0;
    tarvelin_step step;
    int failed = 0;
    /* The loop ends on the first status that is not TARVELIN_OK. TARVELIN_DONE is the normal end,
       so the test after the loop treats every other status as a failure, including the break taken
       when a query fails. */
    while ((status = tarvelin_node_play(node, timeline, &step)) == TARVELIN_OK) {
        /* A start, enable, disable or stop gets no line and does not advance n, so the numbers
           printed count executions and not steps. For the steps start, execute, stop, execute the
           lines are numbered 1 and 2. */
        if (step.kind != TARVELIN_STEP_EXECUTE) continue;
        const float* entries = NULL;
        size_t count = 0;
        uint64_t digest = 0;
        if (tarvelin_node_list(node, &entries, &count) != TARVELIN_OK ||
            tarvelin_digest(entries, count, &digest) != TARVELIN_OK) {
            failed = 1;
            break;
        }
        /* The digest is padded to sixteen hex digits, so 0x1f prints as 000000000000001f and lines
           from two runs can be compared as plain text. The number is raised before it is printed,
           so the first execution is 1. */
        printf("%" PRIu64 " %zu %016" PRIx64 "\n", ++n, count, digest);
    }
    if (failed || status != TARVELIN_DONE) {
        fprintf(stderr, "tarvelin: line %" PRIu64 ": %s (%s)\n", step.line, tarvelin_last_error(),
                tarvelin_status_name(status));
        failed = 1;
    }
    tarvelin_node_free(node);
    tarvelin_timeline_free(timeline);
    return failed;
}

/* Shared by expect, expectText and the checks written out in each mode. It is never reset, which
   works because main runs one mode per process; a mode's exit status depends on it being zero at
   the end. */
static int failures = 0;

/* A mismatch is printed and counted but does not stop the run, so one pass reports every wrong
   status and the lines after a failed call still execute. The call under test is evaluated as an
   argument, so the last error printed here is read after that call and before the test makes
   another one. */
static void expect(tarvelin_status got, tarvelin_status wanted, const char* what) {
    if (got == wanted) return;
    fprintf(stderr, "%s: %s (%d), wanted %s (%d); last error: %s\n", what,
            tarvelin_status_name(got), (int)got, tarvelin_status_name(wanted), (int)wanted,
            tarvelin_last_error());
    ++failures;
}

/* A null result counts as a mismatch and is printed as (null). The null test has to come first,
   because strcmp must not be given a null pointer. */
static void expectText(const char* got, const char* wanted, const char* what) {
    if (got != NULL && strcmp(got, wanted) == 0) return;
    fprintf(stderr, "%s: '%s', wanted '%s'\n", what, got != NULL ? got : "(null)", wanted);
    ++failures;
}

/* One node is carried through the whole function. It is grown to two levels early on, and the last
   block checks that it still has 6 entries and 2 levels, so a new case must either leave this node
   alone or put its state back, as the checkpoint case does. Cases that need to grow or free a node
   make their own. */
static int misuse(void) {
    tarvelin_inputs in;
    tarvelin_node* node = NULL;
    const float* entries = NULL;
    /* Starts at a value that the first count checked below must not have, so the test for an empty
       list can tell a zero that was written from a variable left untouched. */
    size_t count = 99;
    bool flag = true;
    int32_t levels = 0;
    uint64_t number = 0;
    float buffer[4];
    tarvelin_step step;
    tarvelin_timeline* timeline = NULL;
    tarvelin_mesh mesh;
    const uint8_t* entryLevels = NULL;

    expect(tarvelin_default_inputs(&in), TARVELIN_OK, "default inputs");
    expect(tarvelin_node_make(&node), TARVELIN_OK, "make");

    /* a null handle, for every call that takes one */
    expect(tarvelin_node_start(NULL), TARVELIN_ERROR_NULL, "start(null)");
    expect(tarvelin_node_enable(NULL), TARVELIN_ERROR_NULL, "enable(null)");
    expect(tarvelin_node_disable(NULL), TARVELIN_ERROR_NULL, "disable(null)");
    expect(tarvelin_node_stop(NULL), TARVELIN_ERROR_NULL, "stop(null)");
    expect(tarvelin_node_execute(NULL, &in), TARVELIN_ERROR_NULL, "execute(null, inputs)");
    expect(tarvelin_node_list(NULL, &entries, &count), TARVELIN_ERROR_NULL, "list(null)");
    expect(tarvelin_node_copy_list(NULL, buffer, 4, &count), TARVELIN_ERROR_NULL,
           "copy_list(null)");
    expect(tarvelin_node_regenerated(NULL, &flag), TARVELIN_ERROR_NULL, "regenerated(null)");
    expect(tarvelin_node_levels(NULL, &levels), TARVELIN_ERROR_NULL, "levels(null)");
    expect(tarvelin_node_executions(NULL, &number), TARVELIN_ERROR_NULL, "executions(null)");
    expect(tarvelin_node_entry_levels(NULL, &entryLevels, &count), TARVELIN_ERROR_NULL,
           "entry_levels(null)");
    /* The sides and the radius are the defaults and in range, so the null node is the one reason
       to refuse. Calls for null arguments should keep the rest valid, or the status would not show
       which check answered. */
    expect(tarvelin_node_tubes(NULL, 6, 0.045f, &mesh), TARVELIN_ERROR_NULL, "tubes(null)");
    expect(tarvelin_node_apply(NULL, &step), TARVELIN_ERROR_NULL, "apply(null)");
    /* Node and timeline are both null here. The message read next names the node, which fixes the
       order of the two checks as well as the status. The message has to be read before another
       call is made. */
    expect(tarvelin_node_play(NULL, NULL, &step), TARVELIN_ERROR_NULL, "play(null)");
    expectText(tarvelin_last_error(), "play: the node is null", "play(null)'s message");
    tarvelin_node_free(NULL); /* ignored */
    tarvelin_timeline_free(NULL);
    /* null outputs and inputs */
    expect(tarvelin_node_make(NULL), TARVELIN_ERROR_NULL, "make(null)");
    expect(tarvelin_node_execute(node, NULL), TARVELIN_ERROR_NULL, "execute(node, null)");
    expect(tarvelin_node_list(node, NULL, &count), TARVELIN_ERROR_NULL, "list(node, null)");
    expect(tarvelin_node_levels(node, NULL), TARVELIN_ERROR_NULL, "levels(node, null)");
    expect(tarvelin_timeline_parse("start\n", 6, NULL), TARVELIN_ERROR_NULL, "parse(..., null)");
    /* A null text with a length above zero is refused, while further down a null text of length 0
       parses as the empty timeline. The digest calls draw the same line between one entry at null
       and no entries at null. */
    expect(tarvelin_timeline_parse(NULL, 3, &timeline), TARVELIN_ERROR_NULL, "parse(null, 3)");
    expect(tarvelin_timeline_read(NULL, &timeline), TARVELIN_ERROR_NULL, "read(null)");
    expect(tarvelin_digest(NULL, 1, &number), TARVELIN_ERROR_NULL, "digest(null, 1)");

    /* an execution before the first start: refused, nothing counted */
    expect(tarvelin_node_execute(node, &in), TARVELIN_ERROR_NOT_STARTED, "execute before start");
    expectText(tarvelin_last_error(), "execute: an execution before the first start",
               "its message");
    /* The count is asked for after the refusal, since the status alone would not show whether the
       refused execution had been counted. */
    expect(tarvelin_node_executions(node, &number), TARVELIN_OK, "executions");
    if (number != 0) fprintf(stderr, "an execution refused was counted\n"), ++failures;

    /* zero-length buffers: fine for an empty list, refused for one with entries */
    expect(tarvelin_node_copy_list(node, NULL, 0, &count), TARVELIN_OK, "copy of an empty list");
    if (count != 0) fprintf(stderr, "a list before any execution has entries\n"), ++failures;
    expect(tarvelin_node_start(node), TARVELIN_OK, "start");
    /* This stays set for the rest of the function. The node named other is grown with the same
       inputs, and the later cases copy them into grow and ease before setting add_level for
       themselves, so clearing it here would change the sizes those checks expect. */
    in.add_level = true;
    expect(tarvelin_node_execute(node, &in), TARVELIN_OK, "execute");
    /* The first execution gives the root, which has no entry; the second gives it three children.
       Each segment is two entries, child end and parent end, so two levels make 2 x 3 = 6 entries.
       In general a full tree of L levels at three divisions has 3^L - 3 entries. */
    expect(tarvelin_node_execute(node, &in), TARVELIN_OK, "execute");
    expect(tarvelin_node_copy_list(node, NULL, 0, &count), TARVELIN_ERROR_BUFFER,
           "copy into a zero-length buffer");
    /* The count comes from a copy that was just refused, so this also checks that a refusal still
       tells the list's size. A caller can pass a zero-length buffer first, learn that 6 entries
       are needed, and then come back with room for them. */
    if (count != 6) fprintf(stderr, "count %zu after two levels, wanted 6\n", count), ++failures;
    /* Capacity is given in floats and the count comes back in entries of four floats. The buffer
       of 4 therefore holds one entry, and the list of 6 entries needs 24. */
    expect(tarvelin_node_copy_list(node, buffer, 4, &count), TARVELIN_ERROR_BUFFER,
           "copy into a buffer of one entry");
    expect(tarvelin_node_copy_list(node, buffer, 0, &count), TARVELIN_ERROR_BUFFER,
           "copy into a buffer of length 0");
    {
        /* a buffer an entry or a float short of the list's 6 entries is refused
         * and left alone; one of the list's size gets the list */
        const size_t shorter[] = {4 * 6 - 4, 4 * 6 - 1};
        /* One float more than the 24 of the list, so that a copy running past its end lands in the
           array and can be seen. */
        float whole[4 * 6 + 1];
        /* The two sizes tried are 20 floats, a whole entry short, and 23, a single float short.
           The second catches a size check that rounds to whole entries. The array is zeroed each
           round, so a value left by one size is not blamed on the next. */
        for (size_t k = 0; k < sizeof shorter / sizeof shorter[0]; ++k) {
            memset(whole, 0, sizeof whole);
            expect(tarvelin_node_copy_list(node, whole, shorter[k], &count), TARVELIN_ERROR_BUFFER,
                   "copy into a buffer a little short of the list");
            for (size_t f = 0; f < sizeof whole / sizeof whole[0]; ++f)
                if (whole[f] != 0.0f) {
                    fprintf(stderr, "a refused copy of %zu floats wrote float %zu\n", shorter[k],
                            f);
                    ++failures;
                    break;
                }
        }
        /* A mark just past the 24 floats that the copy may write. It has to survive the copy,
           which is tested together with the contents below. */
        whole[4 * 6] = -7.0f;
        expect(tarvelin_node_copy_list(node, whole, 4 * 6, &count), TARVELIN_OK,
               "copy into a buffer of the list's size");
        expect(tarvelin_node_list(node, &entries, &count), TARVELIN_OK, "list");
        /* The comparison is of bytes, 96 of them, so the copy has to match the published list bit
           for bit and not just in value; a zero whose sign had changed would count as a
           difference. */
        if (count != 6 || memcmp(whole, entries, sizeof(float) * 4 * 6) != 0 ||
            whole[4 * 6] != -7.0f)
            fprintf(stderr, "the copy is not the list, or went past it\n"), ++failures;
    }
    expect(tarvelin_digest(NULL, 0, &number), TARVELIN_OK, "digest of no entries");
    if (number != 0xcbf29ce484222325ull) fprintf(stderr, "digest of nothing\n"), ++failures;
    /* the empty timeline, from no text at all */
    expect(tarvelin_timeline_parse(NULL, 0, &timeline), TARVELIN_OK, "parse(null, 0)");
    /* With no step to play, the first call already answers TARVELIN_DONE. The node has two levels
       by now, and the count of executions checked below must still be 2 after this. */
    expect(tarvelin_node_play(node, timeline, &step), TARVELIN_DONE, "play an empty timeline");
    tarvelin_timeline_free(timeline);

    /* values out of range; an enum is whatever int a C caller puts in it */
    {
        const int kinds[] = {7, -1, 5, INT_MAX, INT_MIN};
        /* The kinds lie on both sides of the valid ones and at both ends of int, so neither a
           missing lower bound nor a missing upper bound would go unnoticed. */
        for (size_t k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
            step.kind = (tarvelin_step_kind)kinds[k];
            expect(tarvelin_node_apply(node, &step), TARVELIN_ERROR_ARGUMENT,
                   "apply a step of a kind out of range");
        }
        /* Two executions have succeeded on this node and the one before the start was refused, so
           the count must be 2. A kind out of range that was taken for an execution would raise it. */
        expect(tarvelin_node_executions(node, &number), TARVELIN_OK, "executions");
        if (number != 2) fprintf(stderr, "a refused step was applied\n"), ++failures;
    }
    expect(tarvelin_node_tubes(node, 2, 0.045f, &mesh), TARVELIN_ERROR_ARGUMENT,
           "tubes of 2 sides");
    expect(tarvelin_node_tubes(node, 6, 0.0f, &mesh), TARVELIN_ERROR_ARGUMENT, "tubes of radius 0");
    /* Port 6 is itself out of range, as the next case shows with a real output. Getting the null
       status here means the output pointer is checked before the index. */
    expect(tarvelin_port_info(6, NULL), TARVELIN_ERROR_NULL, "port_info(6, null)");
    {
        tarvelin_port port;
        expect(tarvelin_port_info(6, &port), TARVELIN_ERROR_ARGUMENT, "port 6");
        /* Port 3 goes by two names, growDelay for display and delay in a timeline. The numbers
           after them are compared exactly as doubles, so a step of 0.01 that had passed through a
           float would fail the check. */
        expect(tarvelin_port_info(3, &port), TARVELIN_OK, "port 3");
        expectText(port.display_name, "growDelay", "port 3's display name");
        expectText(port.field, "delay", "port 3's timeline field");
        if (port.kind != TARVELIN_PORT_REAL || port.default_value != 1.0 || port.minimum != 0.0 ||
            port.maximum != 10.0 || port.step != 0.01)
            fprintf(stderr, "port 3 is not the table's growDelay\n"), ++failures;
    }
    {
        /* every port says what it does; the one past the table is refused and
         * leaves the output alone */
        const char* text = "unchanged";
        /* The pointer is cleared in each round. Without that, a call that answered TARVELIN_OK but
           wrote nothing would leave the description of the port before it and pass the length
           test. */
        for (size_t k = 0; k < tarvelin_port_count(); ++k) {
            text = NULL;
            expect(tarvelin_port_description(k, &text), TARVELIN_OK, "a port's description");
            if (text == NULL || strlen(text) < 20)
                fprintf(stderr, "port %zu has no description\n", k), ++failures;
        }
        text = "unchanged";
        expect(tarvelin_port_description(tarvelin_port_count(), &text), TARVELIN_ERROR_ARGUMENT,
               "the description of a port past the table");
        expectText(text, "unchanged", "a refused port_description's output");
        expect(tarvelin_port_description(0, NULL), TARVELIN_ERROR_NULL,
               "port_description(0, null)");
    }
    expect(tarvelin_hook_name(0, NULL), TARVELIN_ERROR_NULL, "hook_name(0, null)");
    {
        /* The output begins as a known text, so the refused call can be shown to have left it
           alone. The loop further down then reuses the same variable for the names it is given. */
        const char* name = "unchanged";
        expect(tarvelin_hook_name(tarvelin_hook_count(), &name), TARVELIN_ERROR_ARGUMENT,
               "a hook past the table");
        expectText(name, "unchanged", "a refused hook_name's output");
        if (tarvelin_hook_count() != 4)
            fprintf(stderr, "%zu hooks, wanted 4\n", tarvelin_hook_count()), ++failures;
        expect(tarvelin_hook_name(2, &name), TARVELIN_OK, "hook 2");
        expectText(name, "disable", "hook 2's name");
        /* hook k's name is the timeline's directive of step kind TARVELIN_STEP_START + k */
        for (size_t k = 0; k < tarvelin_hook_count(); ++k) {
            /* Holds one directive and its newline. For k = 2 the text is "disable" and a newline,
               8 characters, and it must parse to the step kind TARVELIN_STEP_START + 2. Changing
               the order of the hooks or of the step kinds without the other breaks this match. */
            char text[32];
            tarvelin_timeline* directive = NULL;
            tarvelin_step parsed;
            expect(tarvelin_hook_name(k, &name), TARVELIN_OK, "hook_name");
            snprintf(text, sizeof text, "%s\n", name);
            expect(tarvelin_timeline_parse(text, strlen(text), &directive), TARVELIN_OK, text);
            expect(tarvelin_timeline_next(directive, &parsed), TARVELIN_OK, text);
            if (parsed.kind != (tarvelin_step_kind)(TARVELIN_STEP_START + (int)k))
                fprintf(stderr, "hook %zu (%s) is step kind %d\n", k, name, (int)parsed.kind),
                    ++failures;
            tarvelin_timeline_free(directive);
        }
    }

    /* a bad timeline: its line and the program's reason */
    {
        const char text[] = "start\n1 0 0.5 1 3\n1 0 x 1 3\n";
        /* Cleared because the variable still holds the address of the empty timeline freed above.
           The check below wants it to be null after the refusal, which an old address would spoil. */
        timeline = NULL;
        expect(tarvelin_timeline_parse(text, sizeof text - 1, &timeline), TARVELIN_ERROR_TIMELINE,
               "a bad line");
        expectText(tarvelin_last_error(), "3: field 3 (aperture): 'x' is not a number",
                   "the bad line's message");
        if (tarvelin_last_error_line() != 3 || timeline != NULL)
            fprintf(stderr, "the bad line's number or a timeline made\n"), ++failures;
    }
    {
        /* every status's name and message, and the codes either side of the table */
        static const struct {
            int status;
            const char *name, *message;
        } statuses[] = {
            {INT_MIN, "TARVELIN_UNKNOWN_STATUS", "an unknown status"},
            {-9, "TARVELIN_UNKNOWN_STATUS", "an unknown status"},
            {-8, "TARVELIN_ERROR_INTERNAL", "a fault of the library"},
            {-7, "TARVELIN_ERROR_MEMORY", "out of memory"},
            {-6, "TARVELIN_ERROR_FILE", "the file could not be read"},
            {-5, "TARVELIN_ERROR_TIMELINE", "a line of the timeline is wrong"},
            {-4, "TARVELIN_ERROR_ARGUMENT", "a value out of its range"},
            {-3, "TARVELIN_ERROR_BUFFER", "the buffer is too small"},
            {-2, "TARVELIN_ERROR_NOT_STARTED", "an execution before the first start"},
            {-1, "TARVELIN_ERROR_NULL", "a required pointer is null"},
            {0, "TARVELIN_OK", "no error"},
            {1, "TARVELIN_DONE", "no step left"},
            {2, "TARVELIN_UNKNOWN_STATUS", "an unknown status"},
            {42, "TARVELIN_UNKNOWN_STATUS", "an unknown status"},
            {INT_MAX, "TARVELIN_UNKNOWN_STATUS", "an unknown status"},
        };
        /* The table runs through the known codes from -8 to 1 without a gap, with -9 and 2 just
           outside. A status added at either end therefore fails here until the table is given its
           name and message. */
        for (size_t k = 0; k < sizeof statuses / sizeof statuses[0]; ++k) {
            const tarvelin_status status = (tarvelin_status)statuses[k].status;
            expectText(tarvelin_status_name(status), statuses[k].name, "a status's name");
            expectText(tarvelin_status_message(status), statuses[k].message, "a status's message");
        }
    }

    /* checkpoints: null handles and outputs; one outlives its node; saves
     * with no change between share a list, a regeneration makes a new one */
    {
        /* The checkpoint in own keeps the shared node's state while the node is used to take on
           another node's tree. Restoring from it at the end of this block brings back the 2 levels
           that the final check expects. */
        tarvelin_checkpoint *a = NULL, *b = NULL, *c = NULL, *own = NULL;
        tarvelin_checkpoint_info ia, ib, ic;
        tarvelin_limits_info limits;
        tarvelin_node* other = NULL;
        expect(tarvelin_node_save(NULL, &a), TARVELIN_ERROR_NULL, "save(null)");
        expect(tarvelin_node_save(node, NULL), TARVELIN_ERROR_NULL, "save(node, null)");
        expect(tarvelin_node_restore(NULL, a), TARVELIN_ERROR_NULL, "restore(null, ...)");
        expect(tarvelin_node_restore(node, NULL), TARVELIN_ERROR_NULL, "restore(node, null)");
        expectText(tarvelin_last_error(), "restore: the checkpoint is null", "its message");
        expect(tarvelin_checkpoint_size(NULL, &ia), TARVELIN_ERROR_NULL, "checkpoint_size(null)");
        expect(tarvelin_limits(NULL), TARVELIN_ERROR_NULL, "limits(null)");
        tarvelin_checkpoint_free(NULL); /* ignored */
        expect(tarvelin_node_save(node, &own), TARVELIN_OK, "save the node's own state");
        expect(tarvelin_limits(&limits), TARVELIN_OK, "limits");
        /* The capacity is the largest full tree: 13 levels at three divisions give 2 x (3 + 9 +
           ... + 3^12) = 3^13 - 3 = 1594320 entries. It has to move with the level count and the
           divisions. The taper is compared both as a double and as a float, so it must be the
           decimal value itself and not a float widened to double. */
        if (limits.taper != 0.70710677 || (float)limits.taper != 0.70710677f ||
            limits.level_count != 13 || limits.max_divisions != 3 ||
            limits.list_capacity != 1594320 || limits.max_tube_sides != 24 ||
            limits.min_tube_sides != 3 || limits.tube_sides != 6 || limits.tube_radius != 0.045f)
            fprintf(stderr, "limits are not the core's\n"), ++failures;

        expect(tarvelin_node_make(&other), TARVELIN_OK, "make another");
        expect(tarvelin_node_start(other), TARVELIN_OK, "start it");
        for (int k = 0; k < 3; ++k)
            expect(tarvelin_node_execute(other, &in), TARVELIN_OK, "execute it");
        /* Nothing is executed between the two saves, so a and b must report the same list id. The
           execution after them publishes a new list, so c must report another id, and its size is
           that of four levels: 78 entries at 20 bytes each, 1560 bytes. */
        expect(tarvelin_node_save(other, &a), TARVELIN_OK, "save");
        expect(tarvelin_node_save(other, &b), TARVELIN_OK, "save again");
        expect(tarvelin_node_execute(other, &in), TARVELIN_OK, "a fourth level");
        expect(tarvelin_node_save(other, &c), TARVELIN_OK, "save after it");
        /* Freed before the sizes are read and before c is restored, so the checkpoints have to
           hold on to their lists without the node they came from. */
        tarvelin_node_free(other);
        expect(tarvelin_checkpoint_size(a, NULL), TARVELIN_ERROR_NULL, "checkpoint_size(cp, null)");
        expect(tarvelin_checkpoint_size(a, &ia), TARVELIN_OK, "size");
        expect(tarvelin_checkpoint_size(b, &ib), TARVELIN_OK, "size");
        expect(tarvelin_checkpoint_size(c, &ic), TARVELIN_OK, "size");
        /* three levels: 24 entries of 16 bytes and their 24 pairs of 4 */
        if (ia.list_bytes != 24 * 20 || ia.bytes <= ia.list_bytes || ia.list_id != ib.list_id ||
            ic.list_id == ia.list_id || ic.list_bytes != 78 * 20)
            fprintf(stderr, "checkpoint sizes %zu/%zu id %" PRIu64 ", %" PRIu64 ", %" PRIu64 "\n",
                    ia.bytes, ia.list_bytes, ia.list_id, ib.list_id, ic.list_id),
                ++failures;
        /* The node goes from 2 levels to the 4 levels and 78 entries of the saved one. A restore
           replaces the tree whole and does not need the checkpoint to come from the same node. */
        expect(tarvelin_node_restore(node, c), TARVELIN_OK, "restore another node's checkpoint");
        expect(tarvelin_node_list(node, &entries, &count), TARVELIN_OK, "list");
        expect(tarvelin_node_levels(node, &levels), TARVELIN_OK, "levels");
        if (count != 78 || levels != 4)
            fprintf(stderr, "restored: %zu entries, %d levels\n", count, (int)levels), ++failures;
        expect(tarvelin_node_restore(node, own), TARVELIN_OK, "restore its own state back");
        tarvelin_checkpoint_free(own);
        tarvelin_checkpoint_free(a);
        tarvelin_checkpoint_free(b);
        tarvelin_checkpoint_free(c);
    }

    /* a checkpoint restored into a node whose own list is one generation
     * behind the saved node's: the easing execution after it publishes what
     * the saved node's does */
    {
        tarvelin_node *saved = NULL, *behind = NULL;
        tarvelin_checkpoint* cp = NULL;
        tarvelin_inputs grow = in, ease = in;
        uint64_t before = 0, digests[2] = {0, 0};
        size_t counts[2] = {0, 0};
        grow.add_level = true;
        ease.add_level = false;
        expect(tarvelin_node_make(&saved), TARVELIN_OK, "make");
        expect(tarvelin_node_make(&behind), TARVELIN_OK, "make");
        expect(tarvelin_node_start(saved), TARVELIN_OK, "start");
        expect(tarvelin_node_start(behind), TARVELIN_OK, "start");
        expect(tarvelin_node_execute(saved, &grow), TARVELIN_OK, "execute");
        expect(tarvelin_node_execute(saved, &grow), TARVELIN_OK, "execute");
        /* One execution here against two on the saved node. The node behind has the root alone and
           no entry when it is restored, while the saved node has 6 entries. */
        expect(tarvelin_node_execute(behind, &grow), TARVELIN_OK, "execute");
        expect(tarvelin_node_list(saved, &entries, &count), TARVELIN_OK, "list");
        /* Taken before the easing execution, as the mark that its list must move away from.
           Without it, two nodes that both published the old list again would agree with each other
           and pass. */
        expect(tarvelin_digest(entries, count, &before), TARVELIN_OK, "digest");
        expect(tarvelin_node_save(saved, &cp), TARVELIN_OK, "save");
        expect(tarvelin_node_restore(behind, cp), TARVELIN_OK, "restore into the node behind");
        tarvelin_node* both[2] = {saved, behind};
        /* Index 0 is the saved node and index 1 the one restored into; the checks after the loop
           rely on this order, using the first as the reference. Both must report a regeneration,
           and the count must stay at 6, because easing moves the entries without adding a level. */
        for (int k = 0; k < 2; ++k) {
            expect(tarvelin_node_execute(both[k], &ease), TARVELIN_OK, "an easing execution");
            expect(tarvelin_node_regenerated(both[k], &flag), TARVELIN_OK, "regenerated");
            expect(tarvelin_node_list(both[k], &entries, &counts[k]), TARVELIN_OK, "list");
            expect(tarvelin_digest(entries, counts[k], &digests[k]), TARVELIN_OK, "digest");
            if (!flag) fprintf(stderr, "the easing execution did not regenerate\n"), ++failures;
        }
        if (digests[0] == before || counts[0] != 6)
            fprintf(stderr, "the easing execution published the list before it\n"), ++failures;
        if (digests[1] != digests[0] || counts[1] != counts[0])
            fprintf(stderr, "restored into a node one list behind, it eases otherwise\n"),
                ++failures;
        tarvelin_checkpoint_free(cp);
        tarvelin_node_free(saved);
        tarvelin_node_free(behind);
    }

    /* a held list keeps its entries through later executions, a start, a
     * restore and the end of its node; the node publishes as with no hold */
    {
        tarvelin_node *holder = NULL, *plain = NULL;
        tarvelin_list *held = NULL, *empty = NULL;
        tarvelin_checkpoint* cp = NULL;
        tarvelin_inputs grow = in;
        uint64_t atHold = 0, now = 0, plainDigest = 0;
        size_t heldCount = 0, plainCount = 0;
        const float* heldEntries = NULL;
        grow.add_level = true;
        expect(tarvelin_node_hold_list(NULL, &held), TARVELIN_ERROR_NULL, "hold_list(null)");
        expect(tarvelin_node_hold_list(node, NULL), TARVELIN_ERROR_NULL, "hold_list(node, null)");
        expect(tarvelin_list_entries(NULL, &heldEntries, &count), TARVELIN_ERROR_NULL,
               "list_entries(null)");
        tarvelin_list_free(NULL); /* ignored */
        expect(tarvelin_node_make(&holder), TARVELIN_OK, "make");
        expect(tarvelin_node_make(&plain), TARVELIN_OK, "make");
        /* Holding works before anything has been executed and gives a list of no entries with a
           null pointer. It is still an object of its own, so it is freed at the end like the
           other. */
        expect(tarvelin_node_hold_list(holder, &empty), TARVELIN_OK, "hold the list before any");
        expect(tarvelin_list_entries(empty, &heldEntries, &heldCount), TARVELIN_OK, "entries");
        if (heldCount != 0 || heldEntries != NULL)
            fprintf(stderr, "a list held before any execution has entries\n"), ++failures;
        expect(tarvelin_list_entries(empty, NULL, &heldCount), TARVELIN_ERROR_NULL,
               "list_entries(list, null)");
        expect(tarvelin_node_start(holder), TARVELIN_OK, "start");
        expect(tarvelin_node_start(plain), TARVELIN_OK, "start");
        /* The plain node gets the same growing executions as the holder but never has a list held,
           so it shows what the holder ought to publish. Five levels make 3^5 - 3 = 240 entries. */
        for (int k = 0; k < 5; ++k) {
            expect(tarvelin_node_execute(holder, &grow), TARVELIN_OK, "execute");
            expect(tarvelin_node_execute(plain, &grow), TARVELIN_OK, "execute");
        }
        expect(tarvelin_node_save(holder, &cp), TARVELIN_OK, "save");
        expect(tarvelin_node_hold_list(holder, &held), TARVELIN_OK, "hold the 5-level list");
        expect(tarvelin_list_entries(held, &heldEntries, &heldCount), TARVELIN_OK, "entries");
        expect(tarvelin_digest(heldEntries, heldCount, &atHold), TARVELIN_OK, "digest");
        expect(tarvelin_node_list(holder, &entries, &count), TARVELIN_OK, "list");
        /* The addresses are compared, not just the contents: a hold shares the published list and
           makes no copy. The later executions therefore have to write somewhere else while the
           hold lasts. */
        if (heldCount != 240 || entries != heldEntries)
            fprintf(stderr, "the held list is not the published one\n"), ++failures;
        /* Takes both trees from 5 levels to 8, which is 3^8 - 3 = 6558 entries, while the list
           held still has 240. */
        for (int k = 0; k < 3; ++k) {
            expect(tarvelin_node_execute(holder, &grow), TARVELIN_OK, "execute while held");
            expect(tarvelin_node_execute(plain, &grow), TARVELIN_OK, "execute");
        }
        expect(tarvelin_node_list(holder, &entries, &count), TARVELIN_OK, "list");
        /* Has to come before the list of the plain node is asked for, because that call overwrites
           the same pointer. */
        expect(tarvelin_digest(entries, count, &now), TARVELIN_OK, "digest");
        expect(tarvelin_node_list(plain, &entries, &plainCount), TARVELIN_OK, "list");
        expect(tarvelin_digest(entries, plainCount, &plainDigest), TARVELIN_OK, "digest");
        if (now != plainDigest || count != plainCount)
            fprintf(stderr, "a node with a held list publishes otherwise\n"), ++failures;
        /* The start, the restore and one more execution go through the calls that replace a node's
           list while the old one is held. The node and the checkpoint are then freed, so the hold
           is the last owner left when the entries are read again. */
        expect(tarvelin_node_start(holder), TARVELIN_OK, "start");
        expect(tarvelin_node_restore(holder, cp), TARVELIN_OK, "restore while held");
        expect(tarvelin_node_execute(holder, &grow), TARVELIN_OK, "execute");
        tarvelin_node_free(holder);
        tarvelin_checkpoint_free(cp);
        /* The entries are asked for again instead of reusing the old pointer, and their digest is
           compared with the one taken at the hold. Equal digests and 240 entries show that nothing
           wrote into the list in the meantime. */
        expect(tarvelin_list_entries(held, &heldEntries, &heldCount), TARVELIN_OK, "entries");
        expect(tarvelin_digest(heldEntries, heldCount, &now), TARVELIN_OK, "digest");
        if (now != atHold || heldCount != 240)
            fprintf(stderr, "a held list changed after its node went on\n"), ++failures;
        tarvelin_list_free(held);
        tarvelin_list_free(empty);
        tarvelin_node_free(plain);
    }

    /* cursors: each walks the whole timeline, whatever the others and the
     * timeline's own cursor do */
    {
        const char text[] = "start\n1 0 0.5 1 3\nstop\n";
        const int kinds[] = {TARVELIN_STEP_START, TARVELIN_STEP_EXECUTE, TARVELIN_STEP_STOP};
        tarvelin_cursor* cursors[2] = {NULL, NULL};
        tarvelin_step got;
        timeline = NULL;
        expect(tarvelin_timeline_parse(text, sizeof text - 1, &timeline), TARVELIN_OK, "parse");
        expect(tarvelin_timeline_cursor(NULL, &cursors[0]), TARVELIN_ERROR_NULL, "cursor(null)");
        expect(tarvelin_timeline_cursor(timeline, NULL), TARVELIN_ERROR_NULL, "cursor(t, null)");
        expect(tarvelin_cursor_next(NULL, &got), TARVELIN_ERROR_NULL, "cursor_next(null)");
        tarvelin_cursor_free(NULL); /* ignored */
        expect(tarvelin_timeline_cursor(timeline, &cursors[0]), TARVELIN_OK, "a cursor");
        /* The timeline's own position moves between the making of the two cursors. The second must
           still begin at the first step, so a cursor does not copy the position its timeline has
           at that moment. */
        expect(tarvelin_timeline_next(timeline, &got), TARVELIN_OK, "the timeline's own next");
        expect(tarvelin_timeline_cursor(timeline, &cursors[1]), TARVELIN_OK, "another cursor");
        /* The cursors take turns, one step each, so a position shared between them would show at
           once as a skipped step. Each line of the text is one step, which is why step k, counted
           from 0, is expected at line k + 1. */
        for (size_t k = 0; k < 3; ++k)
            for (int c = 0; c < 2; ++c) {
                expect(tarvelin_cursor_next(cursors[c], &got), TARVELIN_OK, "cursor_next");
                if ((int)got.kind != kinds[k] || got.line != k + 1)
                    fprintf(stderr, "cursor %d's step %zu is kind %d at line %" PRIu64 "\n", c,
                            k + 1, (int)got.kind, got.line),
                        ++failures;
            }
        for (int c = 0; c < 2; ++c) {
            expect(tarvelin_cursor_next(cursors[c], &got), TARVELIN_DONE, "a cursor at the end");
            tarvelin_cursor_free(cursors[c]);
        }
        expect(tarvelin_timeline_next(timeline, &got), TARVELIN_OK, "the timeline's own next");
        if (got.kind != TARVELIN_STEP_EXECUTE)
            fprintf(stderr, "the cursors moved the timeline's own cursor\n"), ++failures;
        tarvelin_timeline_free(timeline);
    }

    /* the node still works after all of that */
    expect(tarvelin_node_list(node, &entries, &count), TARVELIN_OK, "list");
    expect(tarvelin_node_levels(node, &levels), TARVELIN_OK, "levels");
    if (count != 6 || levels != 2 || entries == NULL)
        fprintf(stderr, "after the misuse: %zu entries, %d levels\n", count, (int)levels),
            ++failures;
    tarvelin_node_free(node);

    if (tarvelin_version() != TARVELIN_VERSION_NUMBER)
        fprintf(stderr, "the library is %u, the header %d\n", tarvelin_version(),
                TARVELIN_VERSION_NUMBER),
            ++failures;
    if (failures == 0) printf("misuse: every call got its status\n");
    return failures == 0 ? 0 : 1;
}

/* What a node answers now: its list's entries and digest, whether the last
 * execution regenerated, its levels and its entries' levels (as a digest), and
 * how many executions it has had (its own: a restore leaves them, so
 * sameAnswer leaves them out). */
typedef struct answer {
    size_t count;
    uint64_t digest, levelsDigest, executions;
    bool regenerated;
    int32_t levels;
} answer;

/* Gathers the answers by queries alone and executes nothing, so it can be called between any two
   steps. A query that fails is counted here and the answer comes back with the fields not reached
   still zero; callers compare it as it is and need no check of their own. */
static answer ask(tarvelin_node* node) {
    answer a;
    const float* entries = NULL;
    const uint8_t* levels = NULL;
    size_t n = 0;
    /* Clears every field first, because the chain of queries below stops at the first one that
       fails and the answer is returned either way. */
    memset(&a, 0, sizeof a);
    if (tarvelin_node_list(node, &entries, &a.count) != TARVELIN_OK ||
        tarvelin_digest(entries, a.count, &a.digest) != TARVELIN_OK ||
        tarvelin_node_regenerated(node, &a.regenerated) != TARVELIN_OK ||
        tarvelin_node_levels(node, &a.levels) != TARVELIN_OK ||
        tarvelin_node_entry_levels(node, &levels, &n) != TARVELIN_OK || n != a.count ||
        tarvelin_node_executions(node, &a.executions) != TARVELIN_OK) {
        fprintf(stderr, "a query failed: %s\n", tarvelin_last_error());
        ++failures;
        return a;
    }
    a.levelsDigest = 0xcbf29ce484222325ull;
    /* The 64-bit FNV-1a hash, one byte per entry. Each level is mixed in before the
       multiplication, so the same levels in another order give another digest. The queries above
       have made sure that there are as many levels as entries; an empty list keeps the start
       value. */
    for (size_t k = 0; k < n; ++k) a.levelsDigest = (a.levelsDigest ^ levels[k]) * 0x100000001b3ull;
    return a;
}

/* Two lists of the same size must also agree in their digest and in the levels of their entries. A
   caller that cares about the number of executions has to compare it separately, as the memory
   case does. */
static bool sameAnswer(answer a, answer b) {
    return a.count == b.count && a.digest == b.digest && a.levelsDigest == b.levelsDigest &&
           a.regenerated == b.regenerated && a.levels == b.levels;
}

/* Applies steps [from, to) and checks every execution's answer against
 * want[], numbered from the executions among the first `from` steps. */
static void playChecked(tarvelin_node* node, const tarvelin_step* steps, size_t from, size_t to,
                        const answer* want, size_t done, const char* path, const char* how,
                        size_t k) {
    /* Steps are counted from 0 and the range leaves out its end, so playing [0, k) and then [k, n)
       covers each step once. The messages add 1 to match the steps as a reader counts them. */
    for (size_t s = from; s < to; ++s) {
        if (tarvelin_node_apply(node, &steps[s]) != TARVELIN_OK) {
            fprintf(stderr, "%s: step %zu: %s\n", path, s + 1, tarvelin_last_error());
            ++failures;
            return;
        }
        /* Answers are recorded for executions alone, so a start or a stop is applied without being
           compared and without moving the index into want. */
        if (steps[s].kind != TARVELIN_STEP_EXECUTE) continue;
        if (!sameAnswer(ask(node), want[done])) {
            fprintf(stderr,
                    "%s: saved after step %zu, %s: execution %zu (line %" PRIu64
                    ") differs from playing straight through\n",
                    path, k, how, done + 1, steps[s].line);
            ++failures;
            /* Returns at the first difference, since the executions after it build on a state
               already known to differ and would just repeat the message. */
            return;
        }
        ++done;
    }
}

/* Each timeline is first played straight through to record the answer after every execution. It is
   then played again with a save at several points, and each continuation is compared with that
   record. Failures add up over the timelines, while a timeline that cannot be read ends the run
   with status 2. */
static int checkpoints(int count, char** paths) {
    for (int t = 0; t < count; ++t) {
        const char* path = paths[t];
        tarvelin_timeline* timeline = NULL;
        size_t n = 0, executions = 0;
        if (tarvelin_timeline_read(path, &timeline) != TARVELIN_OK ||
            tarvelin_timeline_steps(timeline, &n, &executions) != TARVELIN_OK) {
            fprintf(stderr, "%s: %s\n", path, tarvelin_last_error());
            return 2;
        }
        /* One element more than there are steps, so an empty timeline still asks for some memory.
           A request for zero bytes may return null, which the check below would take for a lack of
           memory. */
        tarvelin_step* steps = malloc((n + 1) * sizeof *steps);
        answer* want = malloc((executions + 1) * sizeof *want);
        size_t* before = malloc((n + 1) * sizeof *before); /* executions among the first k steps */
        tarvelin_node* straight = NULL;
        if (steps == NULL || want == NULL || before == NULL ||
            tarvelin_node_make(&straight) != TARVELIN_OK) {
            fprintf(stderr, "out of memory\n");
            return 1;
        }
        size_t e = 0;
        for (size_t s = 0; s < n; ++s) {
            /* Written before the step is applied, so before[s] counts the executions ahead of step
               s. For start, execute, execute, stop the array becomes 0, 0, 1, 2 and the line after
               the loop adds the final 2. A run resumed at step k then starts comparing at
               want[before[k]]. */
            before[s] = e;
            expect(tarvelin_timeline_next(timeline, &steps[s]), TARVELIN_OK, "next");
            expect(tarvelin_node_apply(straight, &steps[s]), TARVELIN_OK, "apply");
            if (steps[s].kind == TARVELIN_STEP_EXECUTE) want[e++] = ask(straight);
        }
        before[n] = e;
        tarvelin_node_free(straight);
        tarvelin_timeline_free(timeline);

        /* where to save: the very start, the first steps, inside, the last ones */
        const size_t at[] = {0, 1, 2, n / 3, n / 2, 2 * n / 3, n > 0 ? n - 1 : 0, n};
        for (size_t j = 0; j < sizeof at / sizeof at[0]; ++j) {
            const size_t k = at[j];
            /* Short timelines make some of the points repeat or fall past the end. With 3 steps
               the points are 0, 1, 2, 1, 1, 2, 2, 3: the repeats next to each other are skipped,
               and those further apart are tested again, which costs time but changes no result.
               With 9 steps all eight points differ. */
            if (k > n || (j > 0 && k == at[j - 1])) continue;
            tarvelin_node *a = NULL, *b = NULL;
            tarvelin_checkpoint* cp = NULL;
            expect(tarvelin_node_make(&a), TARVELIN_OK, "make");
            expect(tarvelin_node_make(&b), TARVELIN_OK, "make");
            playChecked(a, steps, 0, k, want, 0, path, "before the save", k);
            /* Asked for directly instead of being taken from want, because the save may follow a
               start or a stop, or come before any execution, and want has no record of such
               states. */
            const answer saved = ask(a);
            expect(tarvelin_node_save(a, &cp), TARVELIN_OK, "save");
            if (!sameAnswer(ask(a), saved))
                fprintf(stderr, "%s: a save after step %zu changed the node\n", path, k),
                    ++failures;
            /* The saved node goes on to the end before anything is restored, so its tree and its
               list have moved away from the checkpoint when it is put back. */
            playChecked(a, steps, k, n, want, before[k], path, "going on", k);
            /* later, into the node saved from, twice; then into a fresh node */
            for (int again = 0; again < 2; ++again) {
                expect(tarvelin_node_restore(a, cp), TARVELIN_OK, "restore");
                if (!sameAnswer(ask(a), saved))
                    fprintf(stderr, "%s: restored after step %zu, the node answers otherwise\n",
                            path, k),
                        ++failures;
                /* The second round restores from the same checkpoint after the first has played to
                   the end. It would fail if restoring used the checkpoint up, or if the executions
                   after it wrote into the saved list. */
                playChecked(a, steps, k, n, want, before[k], path, "restored into the same node",
                            k);
            }
            expect(tarvelin_node_restore(b, cp), TARVELIN_OK, "restore");
            if (!sameAnswer(ask(b), saved))
                fprintf(stderr,
                        "%s: restored after step %zu into a fresh node, it answers otherwise\n",
                        path, k),
                    ++failures;
            tarvelin_node_free(a); /* the checkpoint outlives the node it came from */
            playChecked(b, steps, k, n, want, before[k], path, "restored into a fresh node", k);
            tarvelin_checkpoint_free(cp);
            tarvelin_node_free(b);
        }
        free(steps);
        free(want);
        free(before);
    }
    if (failures == 0) printf("checkpoints: %d timelines go on the same after a restore\n", count);
    return failures == 0 ? 0 : 1;
}

#if !defined(_WIN32)
/* Virtual memory in use now, in bytes (the first field of /proc/self/statm). */
static size_t memoryInUse(void) {
    unsigned long pages = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (f == NULL) return 0;
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
    /* The field counts pages, so it is multiplied by the page size: 1000 pages of 4096 bytes are
       4096000 bytes. The result is address space and not resident memory, which is the measure
       that RLIMIT_AS limits. */
    return (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
}

/* Changes the soft limit alone and writes the hard limit back as it was read. That is what lets
   the memory case raise the limit again afterwards, since a process without privileges cannot lift
   a hard limit it has lowered. */
static bool limitMemory(rlim_t bytes) {
    struct rlimit r;
    if (getrlimit(RLIMIT_AS, &r) != 0) return false;
    r.rlim_cur = bytes;
    return setrlimit(RLIMIT_AS, &r) == 0;
}

/* Executions with no room to spare: with no list held, the 13th level's
 * execution allocates nothing and succeeds; with one held, it needs room for
 * its list, fails as TARVELIN_ERROR_MEMORY and leaves the node as it was, and
 * once there is room the same execution publishes what it would have. */
static int memory(void) {
    tarvelin_node *node = NULL, *straight = NULL;
    tarvelin_list* held = NULL;
    tarvelin_inputs in;
    expect(tarvelin_default_inputs(&in), TARVELIN_OK, "default inputs");
    in.add_level = true;
    expect(tarvelin_node_make(&node), TARVELIN_OK, "make");
    expect(tarvelin_node_make(&straight), TARVELIN_OK, "make");
    expect(tarvelin_node_start(node), TARVELIN_OK, "start");
    expect(tarvelin_node_start(straight), TARVELIN_OK, "start");
    for (int k = 0; k < 13; ++k)
        expect(tarvelin_node_execute(straight, &in), TARVELIN_OK, "execute");
    /* The answer wanted is worked out while memory is still plentiful, and its node is freed
       before the use is measured. Moving this below the limit would make the reference run compete
       for the same room. */
    const answer want = ask(straight);
    tarvelin_node_free(straight);
    /* Stops at 11 levels so that the 12th is executed under the limit with nothing held, and the
       13th with the 12-level list held. */
    for (int k = 0; k < 11; ++k) expect(tarvelin_node_execute(node, &in), TARVELIN_OK, "execute");

    struct rlimit before;
    if (getrlimit(RLIMIT_AS, &before) != 0) return 2;
    /* room for this process's small allocations, not for a 13-level list */
    const size_t margin = 8u << 20;
    /* The limit is set from the use at this moment, so larger allocations belong before it. A list
       of 13 levels takes 1594320 entries of 16 bytes, about 25 million bytes, against a margin of
       8388608. Status 2 here means that the case could not be set up, which is different from a
       check that failed. */
    if (!limitMemory(memoryInUse() + margin)) {
        fprintf(stderr, "cannot limit this process's memory\n");
        return 2;
    }
    expect(tarvelin_node_execute(node, &in), TARVELIN_OK, "the 12th level, nothing held");
    expect(tarvelin_node_hold_list(node, &held), TARVELIN_OK, "hold the 12-level list");
    const answer atFailure = ask(node);
    expect(tarvelin_node_execute(node, &in), TARVELIN_ERROR_MEMORY, "the 13th level, held");
    /* The node is asked again under the same limit. Its execution count is compared as well, and
       must still be 12, so the refused execution may leave no trace there either. */
    const answer after = ask(node);
    if (after.executions != atFailure.executions || !sameAnswer(after, atFailure))
        fprintf(stderr,
                "a failed execution changed the node: %" PRIu64 " -> %" PRIu64 " executions\n",
                atFailure.executions, after.executions),
            ++failures;
    /* Puts the old limits back before the execution is tried again. The list is still held, so the
       node still needs room for a new one, and this time it can have it. */
    if (setrlimit(RLIMIT_AS, &before) != 0) return 2;
    expect(tarvelin_node_execute(node, &in), TARVELIN_OK, "the 13th level, with room");
    const answer got = ask(node);
    /* The count of 13 is made of 11 executions without a limit, the 12th under it and the one that
       succeeds now. A failed execution that had been counted would make it 14. */
    if (!sameAnswer(got, want) || got.levels != 13 || got.executions != 13)
        fprintf(stderr, "after the failed execution the node goes on otherwise\n"), ++failures;
    tarvelin_list_free(held);
    tarvelin_node_free(node);
    if (failures == 0) printf("memory: a failed execution leaves the node as it was\n");
    return failures == 0 ? 0 : 1;
}
#endif

/* A timeline's growing lines: `levels` executions with add-level true at `numDiv`. */
static void grown(char* out, size_t size, int levels, int numDiv) {
    size_t at = strlen(out);
    /* A line with a one-digit numDiv is 14 characters, 15 with the closing zero, so asking for 16
       bytes of room keeps a line from being cut. When the room runs out the loop ends early with
       fewer levels. The text is appended to, so out must already be a terminated string. */
    for (int k = 0; k < levels && at + 16 < size; ++k)
        at += (size_t)snprintf(out + at, size - at, "1 0 0.5 0.9 %d\n", numDiv);
}

/* The levels after each timeline are the node's: the root alone is one level
 * with no entry, a numDiv set since the tree grew (one its list cannot be told
 * as a full tree of, or 0) leaves them, a removal takes one away at once, and
 * a start or a disable leaves none. */
static int levels(void) {
    static const struct {
        const char* name;
        int grownLevels, grownNumDiv;
        const char* then;
        int32_t levels;
    } cases[] = {
        {"the root alone", 1, 3, "", 1},
        {"4 levels", 4, 3, "0 0 0.5 0.9 3\n", 4},
        {"7 levels at numDiv 2, then 3", 7, 2, "0 0 0.5 0.9 3\n", 7},
        {"4 levels at numDiv 3, then 2", 4, 3, "0 0 0.5 0.9 2\n", 4},
        {"5 levels at numDiv 3, then 0", 5, 3, "0 0 0.5 0.9 0\n", 5},
        {"5 levels, one removed", 5, 3, "0 1 0.5 0.9 3\n", 4},
        {"5 levels, one removed at numDiv 2", 5, 3, "0 1 0.5 0.9 2\n", 4},
        {"disabled", 4, 3, "disable\n0 0 0.5 0.9 3\n", 0},
        {"started again", 4, 3, "start\n0 0 0.5 0.9 3\n", 0},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        char text[1024] = "";
        grown(text, sizeof text, cases[c].grownLevels, cases[c].grownNumDiv);
        /* strncat writes its closing zero after the characters counted by its last argument, so
           one byte is taken off the room left for it. */
        strncat(text, cases[c].then, sizeof text - strlen(text) - 1);
        tarvelin_timeline* timeline = NULL;
        tarvelin_node* node = NULL;
        tarvelin_status status = TARVELIN_OK;
        /* A value that no case wants, so a query that wrote nothing cannot pass for a right
           answer. */
        int32_t got = -2;
        expect(tarvelin_timeline_parse(text, strlen(text), &timeline), TARVELIN_OK, cases[c].name);
        expect(tarvelin_node_make(&node), TARVELIN_OK, "make");
        /* The body is empty because playing is the whole work, and the null step pointer says that
           the steps themselves are not wanted. If the timeline or the node could not be made the
           loop does not run, status stays TARVELIN_OK, and the check after it reports the case by
           name. */
        while (timeline != NULL && node != NULL &&
               (status = tarvelin_node_play(node, timeline, NULL)) == TARVELIN_OK) {
        }
        expect(status, TARVELIN_DONE, cases[c].name);
        expect(tarvelin_node_levels(node, &got), TARVELIN_OK, "levels");
        if (got != cases[c].levels)
            fprintf(stderr, "%s: %d levels, wanted %d\n", cases[c].name, (int)got,
                    (int)cases[c].levels),
                ++failures;
        tarvelin_node_free(node);
        tarvelin_timeline_free(timeline);
    }
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY); /* a trace's lines end in "\n" on every platform */
#endif
    /* Each mode is matched with its exact number of arguments, so trace with two files falls
       through to the usage text and status 2. The memory mode does the same on Windows, where it
       is not built. */
    if (argc == 3 && strcmp(argv[1], "trace") == 0) return trace(argv[2]);
    if (argc == 2 && strcmp(argv[1], "misuse") == 0) return misuse();
#if !defined(_WIN32)
    if (argc == 2 && strcmp(argv[1], "memory") == 0) return memory();
#endif
    if (argc == 2 && strcmp(argv[1], "levels") == 0) return levels();
    /* Takes one timeline or more and passes on the arguments after the mode's name. For
       "checkpoints a b" argc is 4, so the count is 2 and the paths are a and b. */
    if (argc >= 3 && strcmp(argv[1], "checkpoints") == 0) return checkpoints(argc - 2, argv + 2);
    fprintf(stderr,
            "usage: %s trace TIMELINE | misuse | memory | levels | checkpoints TIMELINE...\n",
            argv[0]);
    return 2;
}
