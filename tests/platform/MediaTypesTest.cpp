/*
 * Checks the numbers inside the media type GUIDs, then follows one media type through creation,
 * copying and freeing while a counting object tracks who holds it.
 */
#include <gtest/gtest.h>

#include "platform/MediaTypes.h"

namespace {

// Release only counts and never deletes, so the object can live on the stack and be read at 0.
struct CountingUnknown : IUnknown {
    int refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(MediaTypes, FourCCSubtypesFollowTheStandardPattern)
{
    // {32595559-0000-0010-8000-00AA00389B71} is YUY2.
    EXPECT_EQ(MEDIASUBTYPE_YUY2.Data1, 0x32595559u);
    // The characters go in lowest byte first: M 4D, J 4A, P 50, G 47.
    EXPECT_EQ(MEDIASUBTYPE_MJPG.Data1, 0x47504A4Du);
    EXPECT_EQ(MEDIATYPE_Video.Data1, 0x73646976u);
    EXPECT_EQ(MEDIASUBTYPE_I420.Data2, 0x0000);
    EXPECT_EQ(MEDIASUBTYPE_I420.Data3, 0x0010);
    EXPECT_NE(MEDIASUBTYPE_RGB24, MEDIASUBTYPE_RGB32);
}

TEST(MediaTypes, CopyIsDeepAndFreeReleases)
{
    CountingUnknown unk;
    AM_MEDIA_TYPE* source = CreateVideoInfoMediaType(MEDIASUBTYPE_YUY2, 640, 480, 16, MakeFourCC('Y', 'U', 'Y', '2'),
                                                      640 * 480 * 2);
    ASSERT_NE(source, nullptr);
    // Stored without AddRef, so the initial count of 1 becomes the source's own: 2 after the copy,
    // 1 once that is freed, 0 at the end.
    source->pUnk = &unk;

    AM_MEDIA_TYPE copy{};
    ASSERT_EQ(CopyMediaType(&copy, source), S_OK);
    EXPECT_EQ(unk.refs, 2);
    EXPECT_NE(copy.pbFormat, source->pbFormat);
    ASSERT_EQ(copy.cbFormat, 88u);
    VIDEOINFOHEADER vih;
    std::memcpy(&vih, copy.pbFormat, sizeof vih);
    EXPECT_EQ(vih.bmiHeader.biWidth, 640);
    EXPECT_EQ(vih.bmiHeader.biHeight, 480);

    FreeMediaType(copy);
    EXPECT_EQ(copy.pbFormat, nullptr);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(unk.refs, 1);
    DeleteMediaType(source);
    EXPECT_EQ(unk.refs, 0);
}

}  // namespace
