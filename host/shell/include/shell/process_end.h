// The ways the process ends at once, shared by the library error check and the
// exception hook.
#pragma once

// Signals the data source and ends the process with exit code 0, without unwinding.
[[noreturn]] void SignalDataSourceAndTerminateProcess();
