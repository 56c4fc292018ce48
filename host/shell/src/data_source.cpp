/*
 * Talks to a waiting data source through a named semaphore: signalling releases one count, and a
 * source counts as waiting only when the semaphore can be opened.
 */
#include "shell/data_source.h"

#include "platform/sync.h"

bool SignalDataSource() {
    HANDLE semaphore = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kDataSourceSemaphore);
    if (semaphore == nullptr) return false;
    const BOOL released = ReleaseSemaphore(semaphore, 1, nullptr);
    CloseHandle(semaphore);
    return released != FALSE;
}

bool DataSourceWaiting() {
    HANDLE semaphore = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, kDataSourceSemaphore);
    if (semaphore == nullptr) return false;
    CloseHandle(semaphore);
    return true;
}
