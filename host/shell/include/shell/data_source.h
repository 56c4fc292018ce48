// Telling the image-acquisition data source that the host is going away: one release of
// the named semaphore it created. Nothing happens when no data source waits.
#pragma once

inline constexpr const char* kDataSourceSemaphore = "CloseLumettaDS";

// True when the semaphore was found and released.
bool SignalDataSource();
// True while a data source waits (its semaphore exists).
bool DataSourceWaiting();
