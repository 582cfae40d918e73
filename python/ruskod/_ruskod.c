/* ruskod._ruskod: the Python face of the C library in include/ruskod/ruskod.h.
 *
 * A thin layer: it turns Python buffers into the library's byte ranges, the
 * library's records into Python values and its negative results into the
 * usual exceptions; the phrases, the recodings and the tables are the
 * library's. The detection and the conversion run with the GIL released; the
 * library keeps no state, so any number of threads may run them. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <ruskod/ruskod.h>
#include <stdio.h>
#include <string.h>

/* Made once when the module is loaded and kept for its lifetime. */
static PyTypeObject detection_type;
static PyObject* recoding_names; /* tuple of the library's recoding names, by id */
static PyObject* step_names;     /* tuple of the names of all its steps, the recodings and the UTF-8 steps, by id */
static PyObject* recoding_ids;   /* dict: name -> id */
static PyObject* empty_chain;    /* () */
/* The name and the report phrase of each result from RUSKOD_OK to RUSKOD_UTF8_TEXT, the results a
 * detection gives: a call makes no string of its own for them. */
#define KNOWN_RESULTS (RUSKOD_UTF8_TEXT + 1)
static PyObject* result_names[KNOWN_RESULTS];
static PyObject* result_reports[KNOWN_RESULTS];

static PyStructSequence_Field detection_fields[] = {
    {"result", "what detection found: 'chain found', 'no recoding needed', 'no Russian text', "
               "'UTF-8 text' or 'binary data'"},
    {"chain", "the steps to apply, in order, such as ('koi->win', 'iso->alt') or ('utf8->lat', 'win->alt'); () when "
              "nothing is to be done"},
    {"report", "what the ruskod command prints after the file's name, such as "
               "'the decoding sequence seems to be: koi->alt '"},
    {NULL, NULL}};

/* The closing 3 is how many fields show when the record is used as a tuple. It has to agree with
   the named entries of detection_fields. */
static PyStructSequence_Desc detection_desc = {
    "ruskod.Detection",
    "Detection(result, chain, report): what ruskod.detect found for a text; an immutable record.",
    detection_fields, 3};

/* Raises the exception that stands for a negative result of the library. */
static PyObject* raise_result(RuskodResult result) {
  /* Both paths return NULL with an exception set, so a function that returns an object can return
     this call's value directly. chain_table, which returns an int, ignores the value and returns
     -1. */
  if (result == RUSKOD_OUT_OF_MEMORY) return PyErr_NoMemory();
  PyErr_Format(PyExc_RuntimeError, "ruskod: %s", ruskod_result_name(result));
  return NULL;
}

/* The text `describe` gives `result`: the one made at load time, or a new one for a later result. */
static PyObject* result_text(PyObject* const* made, RuskodResult result, const char* (*describe)(RuskodResult)) {
  if (result >= 0 && result < KNOWN_RESULTS) return Py_NewRef(made[result]);
  return PyUnicode_FromString(describe(result));
}

/* A chain as a Detection is made from: its steps and their names one space apart. */
typedef struct Steps {
  int length;
  const int* steps;
  const char* names;
} Steps;

static Steps steps_of_chain(const RuskodChain* chain) { return (Steps){chain->length, chain->steps, chain->names}; }

static Steps steps_of(const RuskodSteps* steps) { return (Steps){steps->length, steps->steps, steps->names}; }

/* What the command prints after "NAME: ": the result's phrase, and for a chain its names, each
 * followed by one space. */
static PyObject* report_text(RuskodResult result, Steps chain) {
  if (result != RUSKOD_CHAIN_FOUND) return result_text(result_reports, result, ruskod_result_report);
  char line[128 + RUSKOD_STEP_NAMES_SIZE];
  int length = snprintf(line, sizeof line, "%s%.*s ", ruskod_result_report(result), RUSKOD_STEP_NAMES_SIZE - 1,
                        chain.names);
  if (length < 0 || (size_t)length >= sizeof line) {
    PyErr_SetString(PyExc_RuntimeError, "ruskod: a report longer than its room");
    return NULL;
  }
  return PyUnicode_FromStringAndSize(line, length);
}

/* A Detection record for what detection returned; `written` when the text was written as UTF-8, as
 * -u notes on the report line. */
static PyObject* make_detection_noted(RuskodResult result, Steps chain, int written) {
  PyObject* names = chain.length == 0 ? Py_NewRef(empty_chain) : PyTuple_New(chain.length);
  if (names == NULL) return NULL;
  for (int k = 0; k < chain.length; ++k)
    PyTuple_SET_ITEM(names, k, Py_NewRef(PyTuple_GET_ITEM(step_names, chain.steps[k])));
  PyObject* detection = PyStructSequence_New(&detection_type);
  PyObject* name = result_text(result_names, result, ruskod_result_name);
  PyObject* report = report_text(result, chain);
  if (written && report != NULL) {
    /* A chain's report ends in the space after its last name, which is the space before the note. */
    const int spaced = result == RUSKOD_CHAIN_FOUND;
    PyObject* noted = PyUnicode_FromFormat("%U%s%s", report, spaced ? "" : " ", ruskod_written_as_utf8_note());
    Py_DECREF(report);
    report = noted;
  }
  if (detection == NULL || name == NULL || report == NULL) {
    Py_XDECREF(detection);
    Py_XDECREF(name);
    Py_XDECREF(report);
    Py_DECREF(names);
    return NULL;
  }
  PyStructSequence_SET_ITEM(detection, 0, name);
  PyStructSequence_SET_ITEM(detection, 1, names);
  PyStructSequence_SET_ITEM(detection, 2, report);
  return detection;
}

/* The converter of the depth argument ("O&"): an integer from 1 to RUSKOD_MAX_DEPTH. */
static int to_depth(PyObject* value, void* depth) {
  if (!PyLong_Check(value)) {
    PyErr_Format(PyExc_TypeError, "depth must be an integer, not %.100s", Py_TYPE(value)->tp_name);
    return 0;
  }
  int overflow = 0;
  long number = PyLong_AsLongAndOverflow(value, &overflow);
  if (number == -1 && PyErr_Occurred()) return 0;
  if (overflow != 0 || number < 1 || number > RUSKOD_MAX_DEPTH) {
    PyErr_Format(PyExc_ValueError, "depth must be from 1 to %d, not %R", RUSKOD_MAX_DEPTH, value);
    return 0;
  }
  *(int*)depth = (int)number;
  return 1;
}

/* The bytes of a buffer, contiguous. Unlike CPython's own modules, which refuse a buffer whose
 * bytes are not contiguous, this one takes them in order through a copy: the module has promised
 * any object with the buffer protocol, and python/tests/test_agreement.py
 * (test_any_buffer_gives_the_same_answer) holds it to a strided memoryview. */
typedef struct Bytes {
  /* Held from get_bytes to release_bytes, which keeps the exporter's memory in place while `data`
     points into it. */
  Py_buffer view;
  const unsigned char* data;
  size_t length;
  /* NULL when `data` points into the view itself; otherwise the owned memory that `data` points
     to. */
  void* copy;
} Bytes;

static int get_bytes(PyObject* object, Bytes* bytes) {
  if (PyObject_GetBuffer(object, &bytes->view, PyBUF_FULL_RO) != 0) return -1;
  bytes->data = bytes->view.buf;
  bytes->length = (size_t)bytes->view.len;
  bytes->copy = NULL;
  if (PyBuffer_IsContiguous(&bytes->view, 'C')) return 0;
  bytes->copy = PyMem_Malloc(bytes->length + 1);
  if (bytes->copy == NULL || PyBuffer_ToContiguous(bytes->copy, &bytes->view, bytes->view.len, 'C') != 0) {
    if (bytes->copy == NULL) PyErr_NoMemory();
    PyMem_Free(bytes->copy);
    PyBuffer_Release(&bytes->view);
    return -1;
  }
  bytes->data = bytes->copy;
  return 0;
}

static void release_bytes(Bytes* bytes) {
  PyMem_Free(bytes->copy);
  PyBuffer_Release(&bytes->view);
}

/* The table of a sequence of recoding names, or of a Detection's chain, of any length. */
static int chain_table(PyObject* object, RuskodTable* table) {
  if (PyObject_TypeCheck(object, &detection_type)) object = PyStructSequence_GET_ITEM(object, 1);
  if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
    PyErr_Format(PyExc_TypeError, "chain must be a Detection or a sequence of recoding names, not %.100s",
                 Py_TYPE(object)->tp_name);
    return -1;
  }
  PyObject* steps = PySequence_Fast(object, "chain must be a Detection or a sequence of recoding names");
  if (steps == NULL) return -1;
  Py_ssize_t count = PySequence_Fast_GET_SIZE(steps);
  PyObject** items = PySequence_Fast_ITEMS(steps);
  int* ids = PyMem_New(int, count > 0 ? count : 1);
  int status = 0;
  if (ids == NULL) {
    PyErr_NoMemory();
    status = -1;
  }
  for (Py_ssize_t k = 0; status == 0 && k < count; ++k) {
    PyObject* id = NULL;
    if (!PyUnicode_Check(items[k])) {
      PyErr_Format(PyExc_TypeError, "a recoding name must be a str, not %.100s", Py_TYPE(items[k])->tp_name);
    } else if ((id = PyDict_GetItemWithError(recoding_ids, items[k])) == NULL && !PyErr_Occurred()) {
      PyErr_Format(PyExc_ValueError, "unknown recoding name %R", items[k]);
    }
    if (id == NULL) {
      status = -1;
    } else {
      ids[k] = (int)PyLong_AsLong(id);
    }
  }
  RuskodResult result = status == 0 ? ruskod_compose_table(ids, (size_t)count, table) : RUSKOD_OK;
  if (result != RUSKOD_OK) {
    raise_result(result);
    status = -1;
  }
  PyMem_Free(ids);
  Py_DECREF(steps);
  return status;
}

/* A new bytes object of `length` bytes to fill without the GIL, or NULL with MemoryError set. */
static PyObject* new_bytes(size_t length) {
  if (length > (size_t)PY_SSIZE_T_MAX) return PyErr_NoMemory();
  /* The contents are uninitialised, so the caller must fill the whole object before handing it to
     Python code. */
  return PyBytes_FromStringAndSize(NULL, (Py_ssize_t)length);
}

PyDoc_STRVAR(detect_doc,
             "detect($module, /, data, depth=2, utf8=False)\n--\n\n"
             "Find the chain of up to `depth` recodings that makes `data` read as Russian text in CP866.\n\n"
             "`data` is any object with the buffer protocol (bytes, bytearray, memoryview, ...); only its\n"
             "first 25,000 bytes, up to the first NUL, are examined, as the ruskod command examines a file.\n"
             "`depth` is from 1 to 10; depth n tries 12 x 11**(n-1) chains of n recodings.\n\n"
             "With `utf8` true the search goes through UTF-8 as `ruskod -u` does: its chains may also hold\n"
             "up to three UTF-8 steps ('utf8->alt', 'utf8->koi', 'utf8->win', 'utf8->iso', 'utf8->lat'), so\n"
             "that a text which went through UTF-8 in a wrong page is found, and correct UTF-8 is left; the\n"
             "report then ends in ' (written as UTF-8)' for a text -u writes so.\n\n"
             "Returns a Detection(result, chain, report). Raises TypeError when `data` is not a buffer,\n"
             "ValueError for a depth outside 1..10 and MemoryError when the search's memory cannot be had.");

static PyObject* detect(PyObject* module, PyObject* args, PyObject* keywords) {
  (void)module;
  static char* names[] = {"data", "depth", "utf8", NULL};
  PyObject* data;
  int depth = RUSKOD_DEFAULT_DEPTH;
  int utf8 = 0;
  Bytes bytes;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|O&p:detect", names, &data, to_depth, &depth, &utf8) ||
      get_bytes(data, &bytes) != 0) {
    return NULL;
  }
  RuskodChain chain;
  RuskodSteps steps;
  RuskodResult result;
  Py_BEGIN_ALLOW_THREADS
  result = utf8 ? ruskod_detect_through_utf8(bytes.data, bytes.length, depth, &steps)
                : ruskod_detect_chain(bytes.data, bytes.length, depth, &chain);
  Py_END_ALLOW_THREADS
  release_bytes(&bytes);
  if (result < 0) return raise_result(result);
  if (utf8) return make_detection_noted(result, steps_of(&steps), steps.written);
  return make_detection_noted(result, steps_of_chain(&chain), 0);
}

PyDoc_STRVAR(convert_doc,
             "convert($module, /, data, chain)\n--\n\n"
             "Return `data` converted by `chain`, as new bytes of the same length.\n\n"
             "`chain` is a Detection, or a sequence of recoding names from RECODINGS applied in order,\n"
             "such as ['koi->win', 'iso->alt']; an empty one gives the bytes unchanged. Bytes below 0x80\n"
             "never change; all of `data` is converted, NUL bytes included.\n\n"
             "Raises TypeError when `data` is not a buffer or `chain` not a sequence of str, and\n"
             "ValueError, naming it, for a name that is no recoding.");

static PyObject* convert(PyObject* module, PyObject* args, PyObject* keywords) {
  (void)module;
  static char* names[] = {"data", "chain", NULL};
  PyObject* data;
  PyObject* chain;
  RuskodTable table;
  Bytes bytes;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "OO:convert", names, &data, &chain) ||
      chain_table(chain, &table) != 0 || get_bytes(data, &bytes) != 0) {
    return NULL;
  }
  PyObject* output = new_bytes(bytes.length);
  RuskodResult result = RUSKOD_OK;
  if (output != NULL && bytes.length > 0) {
    unsigned char* target = (unsigned char*)PyBytes_AS_STRING(output);
    Py_BEGIN_ALLOW_THREADS
    memcpy(target, bytes.data, bytes.length);
    result = ruskod_convert_buffer(target, bytes.length, &table);
    Py_END_ALLOW_THREADS
  }
  release_bytes(&bytes);
  if (result != RUSKOD_OK) {
    Py_DECREF(output);
    return raise_result(result);
  }
  return output;
}

PyDoc_STRVAR(restore_doc,
             "restore($module, /, data, depth=2, utf8=False)\n--\n\n"
             "Detect the chain for `data` and convert all of it: returns (converted bytes, Detection).\n\n"
             "The bytes are what `ruskod -n depth -o - FILE` writes for a file holding `data`: converted\n"
             "to CP866 when a chain is found, a copy of `data` otherwise. With `utf8` true they are what\n"
             "`ruskod -u -n depth -o - FILE` writes: the chain found through UTF-8 as detect(utf8=True)\n"
             "finds it, and the text it leaves written as UTF-8 (by the meaning of each byte after the\n"
             "chain's last UTF-8 step) for a text with a chain or one that reads as CP866, a copy of `data`\n"
             "for any other; the Detection's report then ends in ' (written as UTF-8)' as the command's\n"
             "line does. The arguments and the errors are those of detect(), and ValueError, naming the\n"
             "offset, when a later part of `data` does not fit the chain found in its first 25,000 bytes.");

PyDoc_STRVAR(restore_text_doc,
             "restore_text($module, /, data, depth=2)\n--\n\n"
             "Detect the chain for `data` through UTF-8 and return (text, Detection): the text as `ruskod -u`\n"
             "writes it, as a str, or None where -u leaves the bytes as they are and they are not UTF-8.\n\n"
             "A text with a chain, or one that reads as CP866, is decoded by the meaning of each byte; any\n"
             "other is given as it is when all of it is well-formed UTF-8 (UTF-8 text, ASCII), and as None\n"
             "otherwise (binary data, Latin text, a text it cannot read). The arguments and the errors are\n"
             "those of restore().");

/* What -u does with `bytes`: sets `*result` and `steps` (their `written` too) and returns the bytes
 * it writes (UTF-8 where it writes the text, a copy of `bytes` where it does not), or NULL with an
 * exception set. The work runs without the GIL. */
static PyObject* restore_utf8(const Bytes* bytes, int depth, RuskodResult* result, RuskodSteps* steps) {
  Py_BEGIN_ALLOW_THREADS
  *result = ruskod_detect_through_utf8(bytes->data, bytes->length, depth, steps);
  Py_END_ALLOW_THREADS
  if (*result < 0) return raise_result(*result);
  if (!steps->written) return PyBytes_FromStringAndSize((const char*)bytes->data, (Py_ssize_t)bytes->length);
  if (bytes->length > (PY_SSIZE_T_MAX - 48) / 3) return PyErr_NoMemory();
  const size_t room = RUSKOD_UTF8_WRITER_ROOM(bytes->length);
  unsigned char* target = PyMem_Malloc(room);
  if (target == NULL) return PyErr_NoMemory();
  RuskodUtf8Writer* writer = PyMem_Malloc(sizeof(RuskodUtf8Writer));
  size_t written = 0;
  unsigned long long offset = 0;
  RuskodResult converted = RUSKOD_OUT_OF_MEMORY;
  if (writer != NULL) {
    Py_BEGIN_ALLOW_THREADS
    converted = ruskod_utf8_writer_start(writer, steps);
    if (converted == RUSKOD_OK)
      converted = ruskod_utf8_writer_write(writer, bytes->data, bytes->length, 1, target, room, &written, &offset);
    Py_END_ALLOW_THREADS
  }
  PyMem_Free(writer);
  PyObject* output = NULL;
  if (converted == RUSKOD_OK) {
    output = PyBytes_FromStringAndSize((const char*)target, (Py_ssize_t)written);
  } else if (converted == RUSKOD_DOES_NOT_FIT) {
    PyErr_Format(PyExc_ValueError, "ruskod: the bytes from offset %llu on do not fit the chain %s", offset,
                 steps->names);
  } else {
    raise_result(converted);
  }
  PyMem_Free(target);
  return output;
}

/* (first, Detection of `result` and `chain`), taking over `first`; NULL when it cannot be made. */
static PyObject* pair_with_detection(PyObject* first, RuskodResult result, Steps chain, int written) {
  PyObject* detection = make_detection_noted(result, chain, written);
  if (detection == NULL) {
    Py_DECREF(first);
    return NULL;
  }
  PyObject* pair = PyTuple_New(2);
  if (pair == NULL) {
    Py_DECREF(first);
    Py_DECREF(detection);
    return NULL;
  }
  PyTuple_SET_ITEM(pair, 0, first);
  PyTuple_SET_ITEM(pair, 1, detection);
  return pair;
}

static PyObject* restore(PyObject* module, PyObject* args, PyObject* keywords) {
  (void)module;
  static char* names[] = {"data", "depth", "utf8", NULL};
  PyObject* data;
  int depth = RUSKOD_DEFAULT_DEPTH;
  int utf8 = 0;
  Bytes bytes;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|O&p:restore", names, &data, to_depth, &depth, &utf8) ||
      get_bytes(data, &bytes) != 0) {
    return NULL;
  }
  RuskodChain chain;
  RuskodResult result;
  if (utf8) {
    RuskodSteps steps;
    PyObject* output = restore_utf8(&bytes, depth, &result, &steps);
    release_bytes(&bytes);
    return output == NULL ? NULL : pair_with_detection(output, result, steps_of(&steps), steps.written);
  }
  PyObject* output = new_bytes(bytes.length);
  if (output == NULL) {
    release_bytes(&bytes);
    return NULL;
  }
  unsigned char* target = (unsigned char*)PyBytes_AS_STRING(output);
  RuskodTable table;
  Py_BEGIN_ALLOW_THREADS
  result = ruskod_detect_chain(bytes.data, bytes.length, depth, &chain);
  if (result >= 0 && bytes.length > 0) {
    memcpy(target, bytes.data, bytes.length);
    RuskodResult converted = chain.length > 0 ? ruskod_build_table(&chain, &table) : RUSKOD_OK;
    if (converted == RUSKOD_OK && chain.length > 0) converted = ruskod_convert_buffer(target, bytes.length, &table);
    if (converted != RUSKOD_OK) result = converted;
  }
  Py_END_ALLOW_THREADS
  release_bytes(&bytes);
  if (result < 0) {
    Py_DECREF(output);
    return raise_result(result);
  }
  return pair_with_detection(output, result, steps_of_chain(&chain), 0);
}

static PyObject* restore_text(PyObject* module, PyObject* args, PyObject* keywords) {
  (void)module;
  static char* names[] = {"data", "depth", NULL};
  PyObject* data;
  int depth = RUSKOD_DEFAULT_DEPTH;
  Bytes bytes;
  if (!PyArg_ParseTupleAndKeywords(args, keywords, "O|O&:restore_text", names, &data, to_depth, &depth) ||
      get_bytes(data, &bytes) != 0) {
    return NULL;
  }
  RuskodSteps steps;
  RuskodResult result;
  PyObject* output = restore_utf8(&bytes, depth, &result, &steps);
  release_bytes(&bytes);
  if (output == NULL) return NULL;
  const int written = steps.written;
  PyObject* text = NULL;
  if (result != RUSKOD_BINARY_DATA) {
    text = PyUnicode_DecodeUTF8(PyBytes_AS_STRING(output), PyBytes_GET_SIZE(output), NULL);
    /* What -u writes is always UTF-8; bytes it leaves that are not are no text to give. */
    if (text == NULL && !written && PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) PyErr_Clear();
  }
  Py_DECREF(output);
  if (text == NULL) {
    if (PyErr_Occurred()) return NULL;
    text = Py_NewRef(Py_None);
  }
  return pair_with_detection(text, result, steps_of(&steps), written);
}

static PyMethodDef methods[] = {
    {"detect", (PyCFunction)(void (*)(void))detect, METH_VARARGS | METH_KEYWORDS, detect_doc},
    {"convert", (PyCFunction)(void (*)(void))convert, METH_VARARGS | METH_KEYWORDS, convert_doc},
    {"restore", (PyCFunction)(void (*)(void))restore, METH_VARARGS | METH_KEYWORDS, restore_doc},
    {"restore_text", (PyCFunction)(void (*)(void))restore_text, METH_VARARGS | METH_KEYWORDS, restore_text_doc},
    {NULL, NULL, 0, NULL}};

PyDoc_STRVAR(module_doc, "The ruskod C library: detection and conversion of Russian texts in Cyrillic code pages.");

/* The -1 says that the module keeps its state in globals, here the static objects above, and does
   not support sub-interpreters. */
static struct PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "ruskod._ruskod", module_doc, -1, methods,
                                        NULL, NULL, NULL, NULL};

/* The library's recodings, by id up to the first it has no name for, and the map back from name to id. */
static int make_recodings(void) {
  PyObject* names = PyList_New(0);
  recoding_ids = PyDict_New();
  if (names == NULL || recoding_ids == NULL) {
    Py_XDECREF(names);
    return -1;
  }
  for (int id = 0; ruskod_recoding_name(id) != NULL; ++id) {
    PyObject* name = PyUnicode_InternFromString(ruskod_recoding_name(id));
    PyObject* number = PyLong_FromLong(id);
    int failed = name == NULL || number == NULL || PyList_Append(names, name) != 0 ||
                 PyDict_SetItem(recoding_ids, name, number) != 0;
    Py_XDECREF(name);
    Py_XDECREF(number);
    if (failed) {
      Py_DECREF(names);
      return -1;
    }
  }
  recoding_names = PyList_AsTuple(names);
  Py_DECREF(names);
  if (recoding_names == NULL) return -1;
  step_names = PyTuple_New(RUSKOD_STEP_COUNT);
  if (step_names == NULL) return -1;
  for (int id = 0; id < RUSKOD_STEP_COUNT; ++id) {
    PyObject* name = PyUnicode_InternFromString(ruskod_step_name(id));
    if (name == NULL) return -1;
    PyTuple_SET_ITEM(step_names, id, name);
  }
  return 0;
}

PyMODINIT_FUNC PyInit__ruskod(void) {
  if (make_recodings() != 0) return NULL;
  for (int result = 0; result < KNOWN_RESULTS; ++result) {
    result_names[result] = PyUnicode_InternFromString(ruskod_result_name((RuskodResult)result));
    result_reports[result] = PyUnicode_InternFromString(ruskod_result_report((RuskodResult)result));
    if (result_names[result] == NULL || result_reports[result] == NULL) return NULL;
  }
  empty_chain = PyTuple_New(0);
  if (empty_chain == NULL) return NULL;
  if (detection_type.tp_name == NULL && PyStructSequence_InitType2(&detection_type, &detection_desc) != 0) {
    return NULL;
  }
  PyObject* module = PyModule_Create(&module_def);
  if (module == NULL) return NULL;
  if (PyModule_AddObjectRef(module, "Detection", (PyObject*)&detection_type) != 0 ||
      PyModule_AddObjectRef(module, "RECODINGS", recoding_names) != 0 ||
      PyModule_AddStringConstant(module, "__version__", ruskod_version()) != 0) {
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
