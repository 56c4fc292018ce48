/* RyeDLL: the camera library of the Olympus build. Cameras are addressed by a zero-based
 * index; there are no handles and no events. Every function takes the camera index
 * first, except InitControl and GetPropCameraCount. A failing call answers with a
 * negative number (RYE_ERR_*) instead of raising anything; Connect answers 0 when the
 * camera is there. */
#ifndef RYEDLL_RYEDLL_H
#define RYEDLL_RYEDLL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RYE_OK 0
#define RYE_ERR_NO_CAMERA (-1)  /* index out of range or the camera is offline */
#define RYE_ERR_NO_PICTURE (-2) /* no picture selected, or it was erased */
#define RYE_ERR_TRANSFER (-3)   /* the transfer broke off */
#define RYE_ERR_ARGUMENT (-4)   /* null buffer or a size that does not fit */
#define RYE_ERR_FRAME (-5)      /* the live-view image could not be read */

/* Progress of GetPicture: counters[0] bytes done, counters[1] bytes in all. */
typedef int (*RyeProgressFn)(int unused, const uint32_t* counters, void* context);

int InitControl(void);
int GetPropCameraCount(void);
/* The model name, owned by the library (valid until the cameras are replaced). */
const char* GetPropConnectCamera(int camera);
int Connect(int camera);
int DisConnect(int camera);

/* Prepares the live-view image that picture 0 then refers to. */
int Preview(int camera, int a, int b, int c);
/* 0 selects the live-view image, 1..count a stored picture (count is the newest). */
int SetPropCurrentPicture(int camera, int picture);
/* Byte size of the selected picture, or an error. */
int GetPropPicSize(int camera);
/* Copies the live-view JPEG (at most size bytes); the number of bytes or an error. */
int GetPreview(int camera, int size, void* buffer, int a, int b);

/* Takes a picture and stores it as the newest one. */
int Capture(int camera, int a, int b, int c);
int GetPropPicCount(int camera);
/* Copies the selected picture into buffer in blocks, calling progress after each block;
 * RYE_OK when all of it arrived. */
int GetPicture(int camera, int size, void* buffer, RyeProgressFn progress, void* context);
/* Deletes the selected picture. */
int ErasePicture(int camera);

int SetLcdMode(int camera, int mode);

int GetExposureProp3(int camera, int* mode, int* av, int* tv);
int SetExposureProp3(int camera, int mode, int av, int tv);

/* Property getters answer the current code (or an error when the camera is offline);
 * setters store the code and answer RYE_OK. */
#define RYEDLL_PROPERTY(name)                                                                      \
    int GetProp##name(int camera);                                                                 \
    int SetProp##name(int camera, int value);
RYEDLL_PROPERTY(OpticalZoom)
RYEDLL_PROPERTY(ElectricZoom)
RYEDLL_PROPERTY(Metering)
RYEDLL_PROPERTY(IsoSpeed)
RYEDLL_PROPERTY(FocusMode)
RYEDLL_PROPERTY(FocusPosition)
RYEDLL_PROPERTY(Resolution)
RYEDLL_PROPERTY(Flash)
RYEDLL_PROPERTY(ExpoBias)
RYEDLL_PROPERTY(WhiteBalance)
#undef RYEDLL_PROPERTY

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* RYEDLL_RYEDLL_H */
