/*
 * Signals the data source, then ends this process at once with exit code 0.
 */
#include "shell/process_end.h"

#include "shell/data_source.h"

#include "platform/sync.h"

void SignalDataSourceAndTerminateProcess() {
    SignalDataSource();
    TerminateProcess(GetCurrentProcess(), 0);
}
