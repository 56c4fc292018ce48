// The camera list of the exports over a backend whose listing can fail outright.
#include "lensport/driver_backend.h"
#include "lensport/exports.h"

#include <gtest/gtest.h>

#include <new>

extern "C" lensport::CameraList* GenerateCameraList();

namespace {

bool g_listingFails = false;

class ListingBackend final : public lensport::DriverBackend {
public:
    lensport::DriverIdentity Identity() const override { return {"test", 0, "test"}; }
    std::vector<lensport::ListedCamera> ListCameras() const override {
        if (g_listingFails) throw std::bad_alloc();
        return {{"PowerShot A80", 25500}, {"PowerShot G5", 25501}};
    }
    std::unique_ptr<lensport::CameraModuleBase> CreateCamera(int, const char*) const override {
        return nullptr;
    }
    bool UsesMonitoringInterval() const override { return false; }
    bool IsOnline(lensport::CameraModuleBase&) const override { return false; }
};

// The host keeps the pointers of the last list until its next call: a listing that fails
// must not leave them naming entries that are gone.
TEST(CameraList, FailedListingLeavesAnEmptyListNotAFreedOne) {
    g_listingFails = false;
    lensport::CameraList* list = GenerateCameraList();
    ASSERT_EQ(list->last - list->first, 2);
    EXPECT_STREQ(list->first[1].name, "PowerShot G5");
    g_listingFails = true;
    EXPECT_EQ(GenerateCameraList(), list);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    EXPECT_EQ(list->end, nullptr);
    g_listingFails = false;
    ASSERT_EQ(GenerateCameraList()->last - list->first, 2);
    EXPECT_EQ(list->first[0].id, 25500);
}

} // namespace

const lensport::DriverBackend& lensport::Backend() {
    static const ListingBackend backend;
    return backend;
}
