// The library that dependent_probe.ocx needs.
extern "C" __declspec(dllexport) int ProbeDependencyAnswer() { return 42; }
