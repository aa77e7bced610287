/* libtarvelin — the tree node's C interface.
 *
 * One node is one tarvelin_node: make it, call its hooks (start, enable,
 * disable, stop) and execute it with the five inputs, then read the list it
 * published: count entries of four floats (x, y, z, w), two entries per
 * segment, child end first. The node publishes by the rules of the program's
 * `--node core` engine (the core's PublishedList): start resets the tree and
 * empties the list, disable empties it, a regeneration refills it, enable and
 * stop change nothing, and every execution publishes the list as it stands.
 * An execution before the first start fails with TARVELIN_ERROR_NOT_STARTED;
 * a timeline played through tarvelin_node_play starts the node first, as
 * `tarvelin play` does. A checkpoint (tarvelin_node_save) keeps a node's
 * state to restore later, into it or another node.
 *
 * Contract:
 * - Every call returns a tarvelin_status; nothing aborts the caller's process
 *   or throws. A failed call leaves its outputs and the node as they were and
 *   sets a message for the calling thread (tarvelin_last_error).
 * - Pointers a call hands out (the list, the levels, a tube mesh) are owned
 *   by the node and stay valid until the next call on that node; a held list
 *   (tarvelin_node_hold_list) stays valid, unchanged, until it is freed.
 * - One node may be used by one thread at a time; distinct nodes are
 *   independent. A node takes about 62 MB (the stores and the room for the
 *   longest list are allocated once, when it is made).
 * - Results are bit for bit those of `tarvelin play --node core` on the same
 *   steps.
 */
#ifndef TARVELIN_C_TARVELIN_H
#define TARVELIN_C_TARVELIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(TARVELIN_BUILDING_LIBRARY)
#define TARVELIN_API __declspec(dllexport)
#elif defined(_WIN32)
#define TARVELIN_API __declspec(dllimport)
#elif defined(__GNUC__)
#define TARVELIN_API __attribute__((visibility("default")))
#else
#define TARVELIN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- version ------------------------------------------------------------ */

/* The library's version as MAJOR * 10000 + MINOR * 100 + PATCH, and as text
 * ("0.2.0"). A program built against this header may compare
 * TARVELIN_VERSION_NUMBER with tarvelin_version() at run time; the soname
 * changes with the major number. Before 1.0 a minor number may change the
 * interface too, so such a program takes only the minor version it was
 * built with. */
#define TARVELIN_VERSION_NUMBER 200
TARVELIN_API unsigned tarvelin_version(void);
TARVELIN_API const char* tarvelin_version_string(void);

/* --- status ------------------------------------------------------------- */

typedef enum tarvelin_status {
    TARVELIN_OK = 0,
    TARVELIN_DONE = 1,               /* no step left in the timeline (not an error) */
    TARVELIN_ERROR_NULL = -1,        /* a required pointer is null */
    TARVELIN_ERROR_NOT_STARTED = -2, /* an execution before the first start */
    TARVELIN_ERROR_BUFFER = -3,      /* a buffer too small (zero-length included) */
    TARVELIN_ERROR_ARGUMENT = -4,    /* a value out of its range */
    TARVELIN_ERROR_TIMELINE = -5,    /* a timeline's line is wrong: see tarvelin_last_error */
    TARVELIN_ERROR_FILE = -6,        /* a file could not be read */
    TARVELIN_ERROR_MEMORY = -7,      /* out of memory */
    TARVELIN_ERROR_INTERNAL = -8     /* a fault of the library; please report it */
} tarvelin_status;

/* "TARVELIN_OK", "TARVELIN_ERROR_NULL", ...; "TARVELIN_UNKNOWN_STATUS" otherwise. */
TARVELIN_API const char* tarvelin_status_name(tarvelin_status status);
/* What a status means, in a few words. */
TARVELIN_API const char* tarvelin_status_message(tarvelin_status status);
/* The message of the calling thread's last failed call ("" before any): for
 * a timeline, "LINE: reason" as `tarvelin play` says it after the file's
 * name. Valid until the thread's next call into the library. */
TARVELIN_API const char* tarvelin_last_error(void);
/* The line of the last TARVELIN_ERROR_TIMELINE on this thread, 1-based; 0
 * when the last failed call was not about a line. */
TARVELIN_API uint64_t tarvelin_last_error_line(void);

/* --- ports -------------------------------------------------------------- */

/* The five input values of one execution, in port order, with the ports'
 * types and meanings. */
typedef struct tarvelin_inputs {
    bool add_level;    /* input_addLevel: one level per execution while true */
    bool remove_level; /* input_removeLevel: one level fewer while true (add wins) */
    double aperture;   /* input_aperture: tilt of each branch, radians */
    double delay;      /* input_delay (shown as growDelay): easing of a new level's length */
    uint64_t num_div;  /* input_numDiv: children per branch point, above 3 acts as 3 */
} tarvelin_inputs;

typedef enum tarvelin_port_kind {
    TARVELIN_PORT_BOOLEAN = 0,
    TARVELIN_PORT_REAL = 1,  /* a double */
    TARVELIN_PORT_COUNT = 2, /* an unsigned 64-bit integer */
    TARVELIN_PORT_STRUCTURE = 3
} tarvelin_port_kind;

/* One port of the patch, from the core's port table. */
typedef struct tarvelin_port {
    const char* key;          /* the property: input_addLevel, ..., output_struct */
    const char* display_name; /* what the host shows: addLevel, ..., growDelay, ... */
    const char* field;        /* the timeline's field name: addLevel, ..., delay, ... */
    tarvelin_port_kind kind;
    double default_value;    /* the input that grows the default tree; 0 for the output */
    double minimum, maximum; /* the usual range a control offers; any value of the kind is taken */
    double step;             /* a control's step in that range; 0 for a switch */
} tarvelin_port;

/* Ports in port order: the five inputs, then the output. */
TARVELIN_API size_t tarvelin_port_count(void);
TARVELIN_API tarvelin_status tarvelin_port_info(size_t index, tarvelin_port* out);
/* *out is what port `index` does, one sentence for a control's tooltip,
 * static text. TARVELIN_ERROR_ARGUMENT for an index past the table. */
TARVELIN_API tarvelin_status tarvelin_port_description(size_t index, const char** out);
/* The hooks in hook order, from the core's hook table: *out is the name of
 * hook `index` (start, enable, disable, stop), as a timeline's directive and
 * the live protocol spell it, static text. Hook k is the step kind
 * TARVELIN_STEP_START + k. TARVELIN_ERROR_ARGUMENT for an index past the
 * table. */
TARVELIN_API size_t tarvelin_hook_count(void);
TARVELIN_API tarvelin_status tarvelin_hook_name(size_t index, const char** out);
/* The core's limits, for a host that draws or checks what the node gives,
 * and the tube mesh's range and defaults (every front end's). */
typedef struct tarvelin_limits_info {
    double taper;           /* a level's length over its parent's, 0.70710677: the tubes'
                             * narrowing from a segment's parent end to its child end */
    int32_t level_count;    /* levels a tree may have, root included: 13 */
    int32_t max_divisions;  /* children per branch point: num_div above it acts as it, 3 */
    size_t list_capacity;   /* entries of the longest list, 1594320 */
    int32_t max_tube_sides; /* the most sides tarvelin_node_tubes takes, 24 */
    int32_t min_tube_sides; /* the fewest, 3 */
    int32_t tube_sides;     /* the tubes' default sides (`--tubes` with no number), 6 */
    float tube_radius;      /* their default radius over a segment's length, 0.045f */
} tarvelin_limits_info;

TARVELIN_API tarvelin_status tarvelin_limits(tarvelin_limits_info* out);

/* The inputs that grow the default tree (add_level false; aperture 0.5,
 * delay 1, num_div 3). */
TARVELIN_API tarvelin_status tarvelin_default_inputs(tarvelin_inputs* out);

/* --- node --------------------------------------------------------------- */

typedef struct tarvelin_node tarvelin_node;

TARVELIN_API tarvelin_status tarvelin_node_make(tarvelin_node** out);
TARVELIN_API void tarvelin_node_free(tarvelin_node* node); /* null is ignored */

TARVELIN_API tarvelin_status tarvelin_node_start(tarvelin_node* node);
TARVELIN_API tarvelin_status tarvelin_node_enable(tarvelin_node* node);
TARVELIN_API tarvelin_status tarvelin_node_disable(tarvelin_node* node);
TARVELIN_API tarvelin_status tarvelin_node_stop(tarvelin_node* node);
/* One execution with these inputs. */
TARVELIN_API tarvelin_status tarvelin_node_execute(tarvelin_node* node, const tarvelin_inputs* in);

/* What the last execution published (empty before the first): *entries
 * points to *count entries of four floats (null when *count is 0), valid
 * until the next call on the node. Only an execution publishes, as in the
 * host: after a start or a disable the list is still the last execution's
 * until the next execution publishes the emptied one. */
TARVELIN_API tarvelin_status tarvelin_node_list(tarvelin_node* node, const float** entries,
                                                size_t* count);
/* The list the last execution published, held: *out keeps those entries,
 * unchanged, for as long as it lives, whatever the node does afterwards
 * (executions, restores, tarvelin_node_free), with no copy. While a hold
 * lives, the node's next regeneration writes its list into room of its own
 * (at most 25.5 MB, taken before the execution changes anything: out of
 * memory, it fails as TARVELIN_ERROR_MEMORY and leaves the node as it was);
 * with no hold, an execution allocates nothing. tarvelin_list_entries gives
 * the held entries as tarvelin_node_list does; tarvelin_list_free (null is
 * ignored) may be called from any thread. */
typedef struct tarvelin_list tarvelin_list;

TARVELIN_API tarvelin_status tarvelin_node_hold_list(tarvelin_node* node, tarvelin_list** out);
TARVELIN_API tarvelin_status tarvelin_list_entries(const tarvelin_list* list, const float** entries,
                                                   size_t* count);
TARVELIN_API void tarvelin_list_free(tarvelin_list* list);

/* The same list copied into the caller's buffer of `floats` floats; *count
 * is set to the entries either way, and TARVELIN_ERROR_BUFFER returned when
 * the buffer holds fewer than 4 * *count floats. */
TARVELIN_API tarvelin_status tarvelin_node_copy_list(tarvelin_node* node, float* buffer,
                                                     size_t floats, size_t* count);
/* Whether the last execution regenerated the tree (false before any). */
TARVELIN_API tarvelin_status tarvelin_node_regenerated(tarvelin_node* node, bool* out);
/* The levels the list shows, root included: the node's own count, whatever
 * num_div is set since they grew (1 is the root alone, which has no entry);
 * 0 before a level and for an empty list of more than the root alone (after
 * a disable). */
TARVELIN_API tarvelin_status tarvelin_node_levels(tarvelin_node* node, int32_t* out);
/* Executions since the node was made. */
TARVELIN_API tarvelin_status tarvelin_node_executions(tarvelin_node* node, uint64_t* out);
/* The level of each entry's segment (1 for the root's children, up to 12),
 * one byte per entry of the list, valid until the next call on the node. */
TARVELIN_API tarvelin_status tarvelin_node_entry_levels(tarvelin_node* node, const uint8_t** levels,
                                                        size_t* count);

/* --- checkpoints -------------------------------------------------------- */

/* A node's state at one moment, to go back to it without replaying: a host
 * that scrubs a timeline saves now and then and restores the nearest
 * checkpoint before a frame instead of starting over.
 * - save holds what the node's later executions and calls depend on: the
 *   core's counters and growth factors, the published list's state, whether
 *   it was started, and the list it last published with that list's index
 *   pairs (for tarvelin_node_entry_levels). It does not copy the core's fixed
 *   stores (the 24 MB vertex store and the 12 MB index store): a
 *   regeneration rewrites them from the first slot before reading any, so
 *   only the list's own pairs are ever read again.
 * - restore puts that state into any node (the one saved from or another,
 *   any number of times): its executions then publish, bit for bit, what the
 *   saved node's executions would have published, and every query answers
 *   as the saved node did. Only tarvelin_node_executions is left alone (it
 *   counts the node's own executions).
 * - A checkpoint is immutable and independent of its node (freeing the node
 *   leaves it valid); several threads may restore one at once. Checkpoints
 *   saved from one node while its list stays the same (no regeneration,
 *   start or disable between the saves) share one copy of the list: *info*'s
 *   list_id tells which. A 13-level checkpoint holds about 32 MB: the list's
 *   25.5 MB and its pairs' 6.4 MB. */
typedef struct tarvelin_checkpoint tarvelin_checkpoint;

typedef struct tarvelin_checkpoint_info {
    size_t bytes;      /* all the checkpoint holds, its list included */
    size_t list_bytes; /* of which its list and the list's index pairs */
    uint64_t list_id;  /* checkpoints with the same list_id share one copy of the list */
} tarvelin_checkpoint_info;

TARVELIN_API tarvelin_status tarvelin_node_save(tarvelin_node* node, tarvelin_checkpoint** out);
TARVELIN_API tarvelin_status tarvelin_node_restore(tarvelin_node* node,
                                                   const tarvelin_checkpoint* checkpoint);
TARVELIN_API void tarvelin_checkpoint_free(tarvelin_checkpoint* checkpoint); /* null is ignored */
TARVELIN_API tarvelin_status tarvelin_checkpoint_size(const tarvelin_checkpoint* checkpoint,
                                                      tarvelin_checkpoint_info* out);

/* The 64-bit FNV-1a digest of `count` entries as `tarvelin play --trace`
 * writes it (-0 as +0, every NaN as 7fc00000); null entries with count 0
 * give the offset basis. */
TARVELIN_API tarvelin_status tarvelin_digest(const float* entries, size_t count, uint64_t* out);

/* --- timelines ---------------------------------------------------------- */

/* A timeline in the program's format, checked whole when it is made, with a
 * cursor at its first step. */
typedef struct tarvelin_timeline tarvelin_timeline;

typedef enum tarvelin_step_kind {
    TARVELIN_STEP_EXECUTE = 0,
    TARVELIN_STEP_START = 1,
    TARVELIN_STEP_ENABLE = 2,
    TARVELIN_STEP_DISABLE = 3,
    TARVELIN_STEP_STOP = 4
} tarvelin_step_kind;

typedef struct tarvelin_step {
    tarvelin_step_kind kind;
    uint64_t line;          /* where it stands in the text, 1-based */
    tarvelin_inputs inputs; /* TARVELIN_STEP_EXECUTE only */
} tarvelin_step;

/* From `length` bytes of text (null text with length 0 is the empty
 * timeline). A bad line gives TARVELIN_ERROR_TIMELINE with its line and
 * reason in tarvelin_last_error / tarvelin_last_error_line. */
TARVELIN_API tarvelin_status tarvelin_timeline_parse(const char* text, size_t length,
                                                     tarvelin_timeline** out);
/* From a file ("-": standard input), at most 256 MiB. TARVELIN_ERROR_FILE
 * with "NAME: reason" when it cannot be read, then as parse. */
TARVELIN_API tarvelin_status tarvelin_timeline_read(const char* path, tarvelin_timeline** out);
TARVELIN_API void tarvelin_timeline_free(tarvelin_timeline* timeline); /* null is ignored */
TARVELIN_API tarvelin_status tarvelin_timeline_steps(const tarvelin_timeline* timeline,
                                                     size_t* steps, size_t* executions);
/* The step at the cursor, and the cursor moved past it; TARVELIN_DONE at the end. */
TARVELIN_API tarvelin_status tarvelin_timeline_next(tarvelin_timeline* timeline,
                                                    tarvelin_step* out);
/* The cursor back at the first step. */
TARVELIN_API tarvelin_status tarvelin_timeline_rewind(tarvelin_timeline* timeline);

/* A cursor of its own over a timeline, at its first step: any number of them
 * walk one timeline independently of each other and of the timeline's own
 * cursor (a host's nested loops, two players of one timeline). A cursor reads
 * the timeline: free it before the timeline. _next as tarvelin_timeline_next. */
typedef struct tarvelin_cursor tarvelin_cursor;

TARVELIN_API tarvelin_status tarvelin_timeline_cursor(const tarvelin_timeline* timeline,
                                                      tarvelin_cursor** out);
TARVELIN_API tarvelin_status tarvelin_cursor_next(tarvelin_cursor* cursor, tarvelin_step* out);
TARVELIN_API void tarvelin_cursor_free(tarvelin_cursor* cursor); /* null is ignored */

/* Applies one step to the node as `tarvelin play` does: a node never
 * started is started before the step, unless the step is a start. */
TARVELIN_API tarvelin_status tarvelin_node_apply(tarvelin_node* node, const tarvelin_step* step);
/* The timeline's next step applied to the node (next, then apply); *out
 * (may be null) gets the step. TARVELIN_DONE at the end. */
TARVELIN_API tarvelin_status tarvelin_node_play(tarvelin_node* node, tarvelin_timeline* timeline,
                                                tarvelin_step* out);

/* --- tube mesh ---------------------------------------------------------- */

/* The solid form of `--glb --tubes`: each segment with finite ends a tube of
 * `sides` sides (min_tube_sides to max_tube_sides of tarvelin_limits, 3 to
 * 24) whose radius is `radius` (above 0, at most 1)
 * times its length at the parent end, narrowing by the taper to the child
 * end. Arrays owned by the node, valid until the next call on it. */
typedef struct tarvelin_mesh {
    const float* positions;  /* vertex_count * 3 */
    const float* normals;    /* vertex_count * 3 */
    const uint32_t* indices; /* index_count, three per triangle */
    size_t vertex_count;
    size_t index_count;
} tarvelin_mesh;

TARVELIN_API tarvelin_status tarvelin_node_tubes(tarvelin_node* node, int sides, float radius,
                                                 tarvelin_mesh* out);

#ifdef __cplusplus
}
#endif

#endif /* TARVELIN_C_TARVELIN_H */
