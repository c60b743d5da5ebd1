// A module without the add-on's entry.
extern "C" __attribute__((visibility("default"))) int somethingElse()
{
    return 1;
}
