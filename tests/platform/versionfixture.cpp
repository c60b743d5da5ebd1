// A library that exists only to carry (or not carry) a version record.
extern "C" __attribute__((visibility("default"))) int versionFixture()
{
    return 1;
}
