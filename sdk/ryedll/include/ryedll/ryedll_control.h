/* Control API of the simulated RyeDLL cameras, for tests and demos. Exported by
 * RyeDLL.so next to the vendor functions and never used by the driver. Cameras are
 * addressed by index; functions returning int give 0 on success, -1 on a bad argument. */
#ifndef RYEDLL_RYEDLL_CONTROL_H
#define RYEDLL_RYEDLL_CONTROL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Environment variable naming the scenario file read on first use and by RYESIM_Reset. */
#define RYESIM_SCENARIO_ENV "CAPDECK_RYEDLL_SCENARIO"

/* Clears faults and history, reloads the environment's (or the built-in) scenario. */
int RYESIM_Reset(void);
/* Replaces the cameras; on a bad scenario nothing changes and RYESIM_LastError() says why. */
int RYESIM_LoadScenario(const char* path);
int RYESIM_LoadScenarioText(const char* text);
const char* RYESIM_LastError(void); /* valid until the next control call */

/* A camera that goes offline answers every call with RYE_ERR_NO_CAMERA until it is back. */
int RYESIM_SetOnline(uint32_t camera, int online);
/* The next count live-view reads (GetPreview) fail. */
void RYESIM_FailFrames(uint32_t count);
/* Every Connect takes this long (after its work, without the library's lock). */
void RYESIM_SetConnectDelay(uint32_t milliseconds);
/* The next GetPicture breaks off after half the picture. */
void RYESIM_FailNextTransfer(void);

int RYESIM_PictureCount(uint32_t camera);
/* The bytes of the newest picture taken: its size; copies at most size bytes. */
size_t RYESIM_GetLastCapture(void* buffer, size_t size);
/* Current code of a property by its function suffix ("Metering", "ExposureMode", "Av",
 * "Tv", "LcdMode"); INT64_MIN when unknown. */
int64_t RYESIM_GetProperty(uint32_t camera, const char* name);
uint32_t RYESIM_FramesDelivered(uint32_t camera);
/* Calls that began while another vendor call was still running (0 when the library was
 * only ever called one call at a time). */
uint32_t RYESIM_OverlappingCalls(void);
/* The vendor calls since the last reset or clearing, one a line: the name and its
 * integer arguments ("SetPropMetering 0 2"); the most recent 2000. Writes at most size
 * bytes (zero-terminated when size > 0) and returns the length of the whole text. */
size_t RYESIM_GetCallHistory(char* buffer, size_t size);
void RYESIM_ClearCallHistory(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RYEDLL_RYEDLL_CONTROL_H */
