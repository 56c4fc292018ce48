// The portrait scene, embedded so the camera works from any folder.
#include "ptpip/ptpip_camera.h"

#define PTPIP_EMBED(name, file)                                                                    \
    __asm__(".pushsection .rodata\n.balign 16\n.globl " #name "\n.hidden " #name "\n" #name        \
            ":\n.incbin \"" file "\"\n.globl " #name "_end\n.hidden " #name "_end\n" #name         \
            "_end:\n.popsection\n")

PTPIP_EMBED(ptpip_preview_jpeg, PTPIP_PREVIEW_FILE);
PTPIP_EMBED(ptpip_picture_jpeg, PTPIP_PICTURE_FILE);

extern "C" {
extern const unsigned char ptpip_preview_jpeg[];
extern const unsigned char ptpip_preview_jpeg_end[];
extern const unsigned char ptpip_picture_jpeg[];
extern const unsigned char ptpip_picture_jpeg_end[];
}

namespace ptpip {

CameraScene PortraitScene() {
    CameraScene scene;
    scene.previewFrame.assign(ptpip_preview_jpeg, ptpip_preview_jpeg_end);
    scene.pictures.emplace_back(ptpip_picture_jpeg, ptpip_picture_jpeg_end);
    return scene;
}

} // namespace ptpip
