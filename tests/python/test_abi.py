"""What the package writes of the library once more (its codes and
structures, its signatures, the major version it loads, the types of its
public names) held to the C header, to the library itself and to the port
table, so that a change on one side fails here instead of misreading memory."""

import ast
import ctypes
import inspect
import os
import re

import pytest

import tarvelin
from tarvelin import _abi, _library, _version

HEADER = os.path.join(os.path.dirname(__file__), "..", "..", "tarvelin", "c", "tarvelin.h")
STUB = os.path.join(os.path.dirname(tarvelin.__file__), "__init__.pyi")


@pytest.fixture(scope="module")
def header():
    with open(HEADER) as f:
        text = f.read()
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)  # the comments out


def enum(header, name):
    """The members of `typedef enum NAME {...}` as {member: value}."""
    body = re.search(r"typedef enum %s \{(.*?)\}" % name, header, re.S).group(1)
    return {m: int(v) for m, v in re.findall(r"(\w+)\s*=\s*(-?\d+)", body)}


def struct(header, name):
    """The members of `typedef struct NAME {...}` as [(member, C type)]."""
    body = re.search(r"typedef struct %s \{(.*?)\}" % name, header, re.S).group(1)
    members = []
    for declaration in filter(None, (d.strip() for d in body.split(";"))):
        ctype, names = re.match(r"((?:const )?[\w]+\s*\**)\s*(.*)", declaration).groups()
        members += [(n.strip(), ctype.replace(" ", "")) for n in names.split(",")]
    return members


# a C type of the header -> the ctypes type the package declares for it
C_TYPES = {
    "bool": ctypes.c_bool, "double": ctypes.c_double, "float": ctypes.c_float,
    "uint64_t": ctypes.c_uint64, "int32_t": ctypes.c_int32, "size_t": ctypes.c_size_t,
    "constchar*": ctypes.c_char_p, "tarvelin_port_kind": ctypes.c_int,
    "tarvelin_step_kind": ctypes.c_int, "tarvelin_inputs": _abi.Inputs,
    "constfloat*": ctypes.POINTER(ctypes.c_float), "constuint32_t*": ctypes.POINTER(ctypes.c_uint32),
}


@pytest.mark.parametrize(
    "c_name, structure",
    [("tarvelin_inputs", _abi.Inputs), ("tarvelin_port", _abi.Port), ("tarvelin_step", _abi.Step),
     ("tarvelin_limits_info", _abi.Limits), ("tarvelin_checkpoint_info", _abi.CheckpointInfo),
     ("tarvelin_mesh", _abi.Mesh)],
)
def test_the_structures_are_the_headers(header, c_name, structure):
    want = [(name, C_TYPES[ctype]) for name, ctype in struct(header, c_name)]
    assert structure._fields_ == want, c_name


def test_the_codes_are_the_headers_and_the_librarys(header):
    lib = _library.library()
    status = enum(header, "tarvelin_status")
    for mine, theirs in [("STATUS_OK", "TARVELIN_OK"), ("STATUS_DONE", "TARVELIN_DONE"),
                         ("STATUS_NOT_STARTED", "TARVELIN_ERROR_NOT_STARTED"),
                         ("STATUS_TIMELINE", "TARVELIN_ERROR_TIMELINE"),
                         ("STATUS_FILE", "TARVELIN_ERROR_FILE")]:
        assert getattr(_abi, mine) == status[theirs], mine
    # and the library names every status of the header as the header does
    assert {lib.tarvelin_status_name(v).decode(): v for v in status.values()} == status
    steps = enum(header, "tarvelin_step_kind")
    for member, value in steps.items():
        assert getattr(_abi, member[len("TARVELIN_"):]) == value, member
    # the hooks' step kinds follow the hook table from TARVELIN_STEP_START
    hooks = {v - steps["TARVELIN_STEP_START"]: m[len("TARVELIN_STEP_"):].lower()
             for m, v in steps.items() if m != "TARVELIN_STEP_EXECUTE"}
    assert lib.tarvelin_hook_count() == len(hooks)
    assert {k: _library.STEP_NAMES[_abi.STEP_START + k] for k in hooks} == hooks
    kinds = enum(header, "tarvelin_port_kind")
    assert _abi.PORT_KINDS == {v: m[len("TARVELIN_PORT_"):].lower() for m, v in kinds.items()}


def test_the_functions_are_declared_as_the_header_declares_them(header):
    declared = dict(re.findall(r"TARVELIN_API [^;]*?\b(tarvelin_\w+)\(([^)]*)\);", header))
    for name, (_, arguments) in _abi.FUNCTIONS.items():
        assert name in declared, name
        c_arguments = [a for a in declared[name].split(",") if a.strip() not in ("", "void")]
        assert len(arguments) == len(c_arguments), name


def test_the_version_is_the_projects_and_the_library_its_major(tmp_path):
    lib = _library.library()
    assert tarvelin.__version__ == tarvelin.library_version()
    assert lib.tarvelin_version() // 10000 == _version.LIBRARY_MAJOR
    assert os.path.samefile(lib._name, _library.library_path())
    with open(os.path.join(os.path.dirname(HEADER), "..", "..", "CMakeLists.txt")) as f:
        project = re.search(r"project\(tarvelin VERSION ([\d.]+)", f.read()).group(1)
    assert tarvelin.__version__ == project


def _stub():
    with open(STUB) as f:
        return ast.parse(f.read())


def _classes(tree):
    return {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}


def test_the_typed_inputs_are_the_port_tables():
    """The stub's Node has a typed property and setter for each input port,
    in port order, of its kind's type, and takes them as keywords."""
    node = _classes(_stub())["Node"]
    getters = [f for f in node.body if isinstance(f, ast.FunctionDef)
               and any(isinstance(d, ast.Name) and d.id == "property" for d in f.decorator_list)]
    setters = {f.name: f for f in node.body if isinstance(f, ast.FunctionDef)
               and any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in f.decorator_list)}
    inputs = [p for p in tarvelin.ports() if p["kind"] != "structure"]
    typed = [(f.name, ast.unparse(f.returns)) for f in getters if f.name in setters]
    of_kind = {"boolean": "bool", "real": "float", "count": "int"}
    assert typed == [(p["display_name"], of_kind[p["kind"]]) for p in inputs]
    init = next(f for f in node.body if isinstance(f, ast.FunctionDef) and f.name == "__init__")
    assert [a.arg for a in init.args.kwonlyargs] == [p["display_name"] for p in inputs]
    assert list(tarvelin.Node().inputs) == [p["display_name"] for p in inputs]


def test_the_stub_names_the_public_api_with_its_parameters():
    tree = _stub()
    stub_all = next(ast.literal_eval(n.value) for n in tree.body if isinstance(n, ast.Assign)
                    and n.targets[0].id == "__all__")
    assert stub_all == tarvelin.__all__
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = _classes(tree)
    assert set(functions) | set(classes) >= set(tarvelin.__all__)

    def parameters(f):
        a = f.args
        return [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs] + (
            ["*" + a.vararg.arg] if a.vararg else [])

    def runtime(obj):
        out = []
        for p in inspect.signature(obj).parameters.values():
            out.append("*" + p.name if p.kind == p.VAR_POSITIONAL else p.name)
        return out

    for name, f in functions.items():
        assert parameters(f) == runtime(getattr(tarvelin, name)), name
    for cname, c in classes.items():
        cls = getattr(tarvelin, cname)
        for f in c.body:
            if not isinstance(f, ast.FunctionDef) or f.decorator_list or cname in ("Step", "Node") and f.name == "__init__":
                continue
            assert parameters(f)[1:] == runtime(getattr(cls, f.name))[1:], (cname, f.name)
    assert os.path.exists(os.path.join(os.path.dirname(STUB), "py.typed"))
