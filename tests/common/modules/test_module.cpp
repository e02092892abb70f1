// A minimal shared library for the library loader tests: each build of it
// answers its own number.
extern "C" int quavex_test_module_id()
{
    return QUAVEX_TEST_MODULE_ID;
}
