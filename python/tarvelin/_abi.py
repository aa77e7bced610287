"""libtarvelin's ABI as ctypes sees it: the structures of tarvelin/c/tarvelin.h,
the codes the package acts on, and every function's signature.

The numbers here are the header's; tests/python/test_abi.py reads the header
and the library and fails if one of them differs."""

import ctypes as c

# tarvelin_status: the codes the package tells apart (the others are named by
# the library's tarvelin_status_name)
STATUS_OK = 0
STATUS_DONE = 1
STATUS_NOT_STARTED = -2
STATUS_TIMELINE = -5
STATUS_FILE = -6

# tarvelin_step_kind: an execution, then the hooks in hook order (hook k is
# STEP_START + k, named by the library's hook table)
STEP_EXECUTE = 0
STEP_START = 1
STEP_ENABLE = 2
STEP_DISABLE = 3
STEP_STOP = 4

# tarvelin_port_kind -> the name the package gives it
PORT_KINDS = {0: "boolean", 1: "real", 2: "count", 3: "structure"}

# a count input's and a step line's range: uint64_t
MAX_COUNT = 2**64 - 1


class Inputs(c.Structure):
    """tarvelin_inputs: member k is the input of port k."""

    _fields_ = [
        ("add_level", c.c_bool),
        ("remove_level", c.c_bool),
        ("aperture", c.c_double),
        ("delay", c.c_double),
        ("num_div", c.c_uint64),
    ]


class Port(c.Structure):
    _fields_ = [
        ("key", c.c_char_p),
        ("display_name", c.c_char_p),
        ("field", c.c_char_p),
        ("kind", c.c_int),
        ("default_value", c.c_double),
        ("minimum", c.c_double),
        ("maximum", c.c_double),
        ("step", c.c_double),
    ]


class Step(c.Structure):
    _fields_ = [
        ("kind", c.c_int),
        ("line", c.c_uint64),
        ("inputs", Inputs),
    ]


class Limits(c.Structure):
    _fields_ = [
        ("taper", c.c_double),
        ("level_count", c.c_int32),
        ("max_divisions", c.c_int32),
        ("list_capacity", c.c_size_t),
        ("max_tube_sides", c.c_int32),
        ("min_tube_sides", c.c_int32),
        ("tube_sides", c.c_int32),
        ("tube_radius", c.c_float),
    ]


class CheckpointInfo(c.Structure):
    _fields_ = [
        ("bytes", c.c_size_t),
        ("list_bytes", c.c_size_t),
        ("list_id", c.c_uint64),
    ]


class Mesh(c.Structure):
    _fields_ = [
        ("positions", c.POINTER(c.c_float)),
        ("normals", c.POINTER(c.c_float)),
        ("indices", c.POINTER(c.c_uint32)),
        ("vertex_count", c.c_size_t),
        ("index_count", c.c_size_t),
    ]


_node = c.c_void_p
_status = c.c_int
_floats = c.POINTER(c.POINTER(c.c_float))
_size = c.POINTER(c.c_size_t)

# name -> (result, arguments), in the header's order
FUNCTIONS = {
    "tarvelin_version": (c.c_uint, []),
    "tarvelin_version_string": (c.c_char_p, []),
    "tarvelin_status_name": (c.c_char_p, [_status]),
    "tarvelin_status_message": (c.c_char_p, [_status]),
    "tarvelin_last_error": (c.c_char_p, []),
    "tarvelin_last_error_line": (c.c_uint64, []),
    "tarvelin_port_count": (c.c_size_t, []),
    "tarvelin_port_info": (_status, [c.c_size_t, c.POINTER(Port)]),
    "tarvelin_port_description": (_status, [c.c_size_t, c.POINTER(c.c_char_p)]),
    "tarvelin_hook_count": (c.c_size_t, []),
    "tarvelin_hook_name": (_status, [c.c_size_t, c.POINTER(c.c_char_p)]),
    "tarvelin_limits": (_status, [c.POINTER(Limits)]),
    "tarvelin_default_inputs": (_status, [c.POINTER(Inputs)]),
    "tarvelin_node_make": (_status, [c.POINTER(_node)]),
    "tarvelin_node_free": (None, [_node]),
    "tarvelin_node_start": (_status, [_node]),
    "tarvelin_node_enable": (_status, [_node]),
    "tarvelin_node_disable": (_status, [_node]),
    "tarvelin_node_stop": (_status, [_node]),
    "tarvelin_node_execute": (_status, [_node, c.POINTER(Inputs)]),
    "tarvelin_node_list": (_status, [_node, _floats, _size]),
    "tarvelin_node_hold_list": (_status, [_node, c.POINTER(c.c_void_p)]),
    "tarvelin_list_entries": (_status, [c.c_void_p, _floats, _size]),
    "tarvelin_list_free": (None, [c.c_void_p]),
    "tarvelin_node_regenerated": (_status, [_node, c.POINTER(c.c_bool)]),
    "tarvelin_node_levels": (_status, [_node, c.POINTER(c.c_int32)]),
    "tarvelin_node_executions": (_status, [_node, c.POINTER(c.c_uint64)]),
    "tarvelin_node_entry_levels": (_status, [_node, c.POINTER(c.POINTER(c.c_uint8)), _size]),
    "tarvelin_node_save": (_status, [_node, c.POINTER(c.c_void_p)]),
    "tarvelin_node_restore": (_status, [_node, c.c_void_p]),
    "tarvelin_checkpoint_free": (None, [c.c_void_p]),
    "tarvelin_checkpoint_size": (_status, [c.c_void_p, c.POINTER(CheckpointInfo)]),
    "tarvelin_digest": (_status, [c.POINTER(c.c_float), c.c_size_t, c.POINTER(c.c_uint64)]),
    "tarvelin_timeline_parse": (_status, [c.c_char_p, c.c_size_t, c.POINTER(c.c_void_p)]),
    "tarvelin_timeline_read": (_status, [c.c_char_p, c.POINTER(c.c_void_p)]),
    "tarvelin_timeline_free": (None, [c.c_void_p]),
    "tarvelin_timeline_steps": (_status, [c.c_void_p, _size, _size]),
    "tarvelin_timeline_rewind": (_status, [c.c_void_p]),
    "tarvelin_timeline_next": (_status, [c.c_void_p, c.POINTER(Step)]),
    "tarvelin_timeline_cursor": (_status, [c.c_void_p, c.POINTER(c.c_void_p)]),
    "tarvelin_cursor_next": (_status, [c.c_void_p, c.POINTER(Step)]),
    "tarvelin_cursor_free": (None, [c.c_void_p]),
    "tarvelin_node_apply": (_status, [_node, c.POINTER(Step)]),
    "tarvelin_node_play": (_status, [_node, c.c_void_p, c.POINTER(Step)]),
    "tarvelin_node_tubes": (_status, [_node, c.c_int, c.c_float, c.POINTER(Mesh)]),
}
