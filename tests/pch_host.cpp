// The target that builds the suites' precompiled header (tests/CMakeLists.txt); it runs nothing.
int main()
{
    return 0;
}
