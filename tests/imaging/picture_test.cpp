// Loading a picture by its file extension: the registered kinds, how an extension is matched, the icon and
// metafile checks, taking the picture as a bitmap and emptying it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bitmap/Bitmap.h"
#include "imaging/graphics/Icon.h"
#include "imaging/graphics/Metafile.h"
#include "imaging/graphics/Picture.h"
#include "imaging/io/Errors.h"
#include "imaging/io/Messages.h"
#include "imaging/io/Streams.h"
#include "support/ByteFields.h"
#include "support/Refusals.h"
#include "support/TestFiles.h"

namespace tarnvell {
namespace {

using Bytes = std::vector<std::uint8_t>;
using tarnvell::testing::put16;
using tarnvell::testing::put32;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// ---- Files ----

Bytes bmpBytes() {
    // Other tests rely on this fixture being 13 x 7 pixels.
    return test::fixture("bmp/bits24.bmp");
}

// ICONDIR (reserved, type, count) and one 16 x 16 entry; the check reads only the first 6 bytes.
Bytes iconBytes(std::uint16_t type) {
    // 22 bytes are the 6-byte header and one 16-byte entry. What is not set below stays zero, so
    // the entry describes no image data; that is enough here because these tests load icons and
    // never draw them.
    Bytes bytes(22);
    put16(bytes, 2, type);
    put16(bytes, 4, 1);
    bytes[6] = 16;
    bytes[7] = 16;
    return bytes;
}

// A placeable Windows metafile: the 22-byte header, then a METAHEADER and the end-of-file record.
Bytes placeableMetafile() {
    // Placeable header, METAHEADER and last record, 46 bytes in all. The fields must agree with
    // one another, since MetafileCheck alters one at a time and expects that change alone to cause
    // the refusal.
    Bytes bytes(22 + 18 + 6);
    put32(bytes, 0, 0x9AC6CDD7);  // key
    put16(bytes, 10, 1000);       // bounding box right
    put16(bytes, 12, 1000);       // bounding box bottom
    put16(bytes, 14, 1440);       // units per inch
    // The checksum is the XOR of the ten 16-bit words before it, low byte first. It has to be
    // computed after the fields above are set, or the header would no longer match it.
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
    put16(bytes, 20, checksum);
    put16(bytes, 22, 1);       // mtType: in memory
    put16(bytes, 24, 9);       // mtHeaderSize in words
    put16(bytes, 26, 0x0300);  // mtVersion
    // 12 words are 24 bytes: the 18-byte METAHEADER plus the 6-byte record, without the placeable
    // header.
    put32(bytes, 28, 12);      // mtSize in words
    put32(bytes, 34, 3);       // mtMaxRecord
    put32(bytes, 40, 3);       // end-of-file record: 3 words, function 0
    return bytes;
}

// An enhanced metafile of `length` bytes declaring `declared` bytes: ENHMETAHEADER and, when there is room,
// the end-of-file record.
Bytes enhancedMetafile(std::size_t length, std::uint32_t declared) {
    // The real length and the declared one are separate so that a test can make them disagree.
    // `length` must be at least 56, because the fields below are written up to byte 55.
    Bytes bytes(length);
    put32(bytes, 0, 1);            // iType: EMR_HEADER
    put32(bytes, 4, 88);           // nSize
    put32(bytes, 40, 0x464D4520);  // dSignature
    put32(bytes, 44, 0x10000);     // nVersion
    put32(bytes, 48, declared);    // nBytes
    put32(bytes, 52, 2);           // nRecords
    // 108 is the 88-byte header plus the 20-byte end-of-file record. A shorter file goes without
    // the record but still declares two.
    if (length >= 108) {
        put32(bytes, 88, 14);  // EMR_EOF
        put32(bytes, 92, 20);
    }
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own ScratchFolder.
// file() writes the bytes and returns the path to load, while absent() only forms a path and
// creates nothing.
class PictureTest : public ::testing::Test {
protected:
    std::string file(const std::string& name, const Bytes& bytes) const { return folder_.write(name, bytes); }
    std::string absent(const std::string& name) const { return folder_.path(name); }

    test::ScratchFolder folder_;
};

enum class Kind { Bitmap, Icon, Metafile };

// A dynamic_cast of a null pointer gives null, so an empty picture holds none of the kinds.
bool holds(const TPicture& picture, Kind kind) {
    switch (kind) {
    case Kind::Bitmap:
        return dynamic_cast<TBitmap*>(picture.Graphic()) != nullptr;
    case Kind::Icon:
        return dynamic_cast<TIcon*>(picture.Graphic()) != nullptr;
    case Kind::Metafile:
        return dynamic_cast<TMetafile*>(picture.Graphic()) != nullptr;
    }
    // Reached only by a value outside the enumerators; it gives every path a return value.
    return false;
}

// ---- Registered kinds ----

TEST(PictureFormats, ImageLayerRegistersFourKindsInOrder) {
    const std::vector<PictureFileFormat>& formats = TPicture::FileFormats();
    // At least four, not exactly four: the list is shared by the whole process, and another test
    // here adds a kind to it. New kinds go at the end, so the first four keep their places.
    ASSERT_GE(formats.size(), 4u);
    const char* const kExpected[][2] = {
        {"wmf", "Metafiles"}, {"emf", "Enhanced Metafiles"}, {"ico", "Icons"}, {"bmp", "Bitmaps"}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(formats[i].extension, kExpected[i][0]);
        EXPECT_EQ(formats[i].description, kExpected[i][1]);
    }
}

// A graphic that counts its loads, for a kind registered by a test.
class CountingGraphic : public TGraphic {
public:
    // Static because the picture creates the graphic itself through the registered function, so a
    // test has no object of its own to ask.
    static inline int loads = 0;
    // The stream is not read, so a file with any content loads.
    void LoadFromStream(TStream&) override { ++loads; }
    bool Empty() const override { return false; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
};

TEST_F(PictureTest, RegisteringAppendsInLowerCaseAndIgnoresKnownExtensions) {
    const std::size_t before = TPicture::FileFormats().size();
    // "BMP" differs from the registered "bmp" only in case and must count as known: the list keeps
    // its length and entry 3 its description.
    TPicture::RegisterFileFormat("BMP", "Not bitmaps", [] { return std::make_unique<CountingGraphic>(); });
    EXPECT_EQ(TPicture::FileFormats().size(), before);
    EXPECT_EQ(TPicture::FileFormats()[3].description, "Bitmaps");

    TPicture::RegisterFileFormat("TsT", "Test pictures", [] { return std::make_unique<CountingGraphic>(); });
    TPicture::RegisterFileFormat("tst", "Again", [] { return std::make_unique<CountingGraphic>(); });
    EXPECT_EQ(TPicture::FileFormats().size(), before + 1);
    EXPECT_EQ(TPicture::FileFormats().back().extension, "tst");
    EXPECT_EQ(TPicture::FileFormats().back().description, "Test pictures");

    TPicture picture;
    // The counter runs on for the life of the process, so the test compares with the value before
    // the load and not with zero.
    const int loads = CountingGraphic::loads;
    picture.LoadFromFile(file("x.TST", {1}));
    EXPECT_EQ(CountingGraphic::loads, loads + 1);
    EXPECT_NE(dynamic_cast<CountingGraphic*>(picture.Graphic()), nullptr);

    // A .bmp file must still give a TBitmap, which shows that the ignored registration did not
    // replace the creating function either.
    picture.LoadFromFile(file("x.bmp", bmpBytes()));
    EXPECT_TRUE(holds(picture, Kind::Bitmap));
}

// ---- Matching the extension ----

TEST_F(PictureTest, ExtensionChoosesTheKind) {
    // Only what follows the last full stop of the file name decides, in upper or lower case. In
    // "photo.ico.bmp" the earlier part is passed over, and in "pics.ico/photo.bmp" the folder's
    // extension is.
    const struct {
        const char* name;
        Bytes bytes;
        Kind kind;
    } kCases[] = {
        {"photo.bmp", bmpBytes(), Kind::Bitmap},
        {"photo.Bmp", bmpBytes(), Kind::Bitmap},
        {"PHOTO.BMP", bmpBytes(), Kind::Bitmap},
        {"photo.ico.bmp", bmpBytes(), Kind::Bitmap},
        {"pics.ico/photo.bmp", bmpBytes(), Kind::Bitmap},
        {"icon.ico", iconBytes(1), Kind::Icon},
        {"icon.IcO", iconBytes(1), Kind::Icon},
        {"drawing.wmf", placeableMetafile(), Kind::Metafile},
        {"drawing.WMF", placeableMetafile(), Kind::Metafile},
        {"drawing.emf", enhancedMetafile(108, 108), Kind::Metafile},
        {"drawing.Emf", enhancedMetafile(108, 108), Kind::Metafile},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        picture.LoadFromFile(file(c.name, c.bytes));
        EXPECT_TRUE(holds(picture, c.kind));
    }
}

TEST_F(PictureTest, UnknownExtensionIsNamedAsWrittenAndTheFileIsNeverOpened) {
    // The message repeats the extension in its own case and with its spaces, so " bmp" and "bmp "
    // are unknown, not trimmed to a match. It is empty when the name has no full stop, ends in
    // one, or has one only in its folder.
    const struct {
        const char* name;
        const char* shown;
    } kCases[] = {
        {"photo.png", "png"},   {"photo.PNG", "PNG"},   {"photo.Tiff", "Tiff"}, {"photo.bmp.gif", "gif"},
        {"photo.bmpx", "bmpx"}, {"photo.bm", "bm"},     {"pics.old/photo", ""}, {"photo", ""},
        {"photo.", ""},         {"photo. bmp", " bmp"}, {"photo.bmp ", "bmp "}, {"照片.图片", "图片"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        // The picture is filled first so that the pointer check after the refusal has something to
        // protect.
        picture.LoadFromFile(file("held.bmp", bmpBytes()));
        TGraphic* const held = picture.Graphic();
        // None of these files exists: opening one would raise "Cannot open file" instead.
        EXPECT_THAT([&] { picture.LoadFromFile(absent(c.name)); },
                    ThrowsMessage<EInvalidGraphic>(StrEq(formatMessage(msg::UnknownExtension, c.shown))));
        // The same object, so the refusal neither replaced nor cleared the graphic.
        EXPECT_EQ(picture.Graphic(), held);
    }
}

TEST_F(PictureTest, UnknownExtensionIsRefusedEvenForAValidFile) {
    TPicture picture;
    EXPECT_THAT([&] { picture.LoadFromFile(file("photo.png", bmpBytes())); },
                ThrowsMessage<EInvalidGraphic>(StrEq("Unknown picture file extension (.png)")));
    // The bytes are a good bitmap, but content is no fallback for the extension, and the picture
    // stays empty.
    EXPECT_EQ(picture.Graphic(), nullptr);
}

// ---- Failed loads ----

TEST_F(PictureTest, FailedLoadKeepsWhatThePictureHeld) {
    TPicture picture;
    picture.LoadFromFile(file("first.bmp", bmpBytes()));
    TGraphic* const held = picture.Graphic();

    Bytes planesZero = bmpBytes();
    // Offset 26 is the planes field: 14 bytes of file header, then 12 into the info header.
    put16(planesZero, 26, 0);
    EXPECT_THAT([&] { picture.LoadFromFile(file("bad.bmp", planesZero)); },
                test::RefusedWith(msg::BitmapNotValid, Refusal::BmpPlanes));
    EXPECT_THAT([&] { picture.LoadFromFile(file("cursor.ico", iconBytes(2))); },
                test::RefusedWith(msg::IconNotValid, Refusal::IconType));
    // The three loads fail at different points: in the bitmap's header check, in the icon's type
    // check, and on opening the file. None of them may disturb the first picture.
    EXPECT_THROW(picture.LoadFromFile(absent("missing.wmf")), EFOpenError);
    EXPECT_EQ(picture.Graphic(), held);
    // The pointer alone would not show a bitmap overwritten in place; the width shows that its
    // content survived too.
    EXPECT_EQ(picture.Bitmap().Width(), 13);
}

TEST_F(PictureTest, MissingFileNamesItsAbsolutePath) {
    TPicture picture;
    const std::string path = absent("missing.bmp");
    EXPECT_THAT(
        [&] { picture.LoadFromFile(path); },
        ThrowsMessage<EFOpenError>(StrEq("Cannot open file \"" + path + "\". No such file or directory")));
}

// ---- Taking the picture as a bitmap, emptying it ----

TEST_F(PictureTest, BitmapReplacesAnyOtherGraphicWithAnEmptyBitmap) {
    TPicture picture;
    picture.LoadFromFile(file("icon.ico", iconBytes(1)));
    ASSERT_TRUE(holds(picture, Kind::Icon));
    // Bitmap() is not a plain getter. When another kind is held it discards that graphic and puts
    // an empty bitmap in its place, so pointers to the old graphic must not be used after this
    // call.
    TBitmap& bitmap = picture.Bitmap();
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(picture.Graphic(), &bitmap);  // the icon is gone

    TPicture nothing;
    // A picture that holds nothing gets an empty bitmap in the same way, so the reference returned
    // always has an object behind it.
    EXPECT_TRUE(nothing.Bitmap().Empty());
    EXPECT_TRUE(holds(nothing, Kind::Bitmap));
}

TEST_F(PictureTest, BitmapReturnsTheHeldBitmapItself) {
    TPicture picture;
    picture.LoadFromFile(file("photo.bmp", bmpBytes()));
    TGraphic* const held = picture.Graphic();
    // With a bitmap already held, the call returns that very object, neither a copy nor a fresh
    // one.
    EXPECT_EQ(&picture.Bitmap(), held);
    EXPECT_EQ(picture.Bitmap().Width(), 13);
    EXPECT_EQ(picture.Bitmap().Height(), 7);
}

TEST_F(PictureTest, ClearDiscardsTheGraphic) {
    TPicture picture;
    picture.LoadFromFile(file("photo.bmp", bmpBytes()));
    picture.Clear();
    // Null, and not the empty bitmap that a call to Bitmap() would leave.
    EXPECT_EQ(picture.Graphic(), nullptr);
}

// ---- Icon check ----

TEST_F(PictureTest, IconCheck) {
    // The type is the 16-bit number in bytes 2 and 3, low byte first, and only 0 and 1 load. {0,
    // 0, 0, 1} therefore means 256 and is refused, as it would not be if one byte were looked at.
    // In a bitmap those bytes belong to the file size. Fewer than 6 bytes end in a read error
    // before the type is judged.
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;                // nullptr: loads
        Refusal refusal = Refusal::None;  // for a refusal: the check that refuses
    } kCases[] = {
        {"icon.ico", iconBytes(1), nullptr},
        {"type_zero.ico", iconBytes(0), nullptr},
        {"six_bytes.ico", {0, 0, 1, 0, 0, 0}, nullptr},
        {"reserved_and_count_unchecked.ico", {9, 9, 1, 0, 0xFF, 0xFF}, nullptr},
        {"cursor.ico", iconBytes(2), msg::IconNotValid, Refusal::IconType},
        {"type_256.ico", {0, 0, 0, 1, 1, 0}, msg::IconNotValid, Refusal::IconType},
        {"bitmap_named.ico", bmpBytes(), msg::IconNotValid, Refusal::IconType},
        {"x.ico", {0, 0, 1, 0, 1}, msg::ReadError},
        {"empty.ico", {}, msg::ReadError},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        const std::string path = file(c.name, c.bytes);
        // The errors are compared as pointers, not as text, so the table must name the msg
        // constants themselves; an equal literal could take the wrong branch.
        if (c.error == nullptr) {
            picture.LoadFromFile(path);
            ASSERT_TRUE(holds(picture, Kind::Icon));
            // The static_cast is valid only because the ASSERT above has established that the
            // graphic is a TIcon.
            EXPECT_EQ(static_cast<TIcon*>(picture.Graphic())->Bytes(), c.bytes);  // kept whole for drawing
        } else if (c.error == msg::ReadError) {
            EXPECT_THAT([&] { picture.LoadFromFile(path); }, ThrowsMessage<EReadError>(StrEq(c.error)));
        } else {
            EXPECT_THAT([&] { picture.LoadFromFile(path); }, test::RefusedWith(c.error, c.refusal));
        }
    }
}

// ---- Metafile check ----

TEST_F(PictureTest, MetafileCheck) {
    const Bytes placeable = placeableMetafile();
    Bytes badChecksum = placeable;
    // One changed bit in the stored checksum, with the words it covers left as they were.
    badChecksum[20] ^= 1;
    const Bytes withoutPlaceableHeader(placeable.begin() + 22, placeable.end());
    const Bytes placeableHeaderOnly(placeable.begin(), placeable.begin() + 22);
    Bytes notAMetaHeader = placeable;
    // The field should be 9 words. The checksum covers only bytes 0 to 19, so it still matches and
    // the refusal must come from the METAHEADER.
    put16(notAMetaHeader, 24, 8);  // mtHeaderSize

    // The extension leads to TMetafile, but the content decides which sort it is, so the two kinds
    // load under each other's names. For an enhanced metafile the declared size is then checked:
    // 99 is refused as too small, while 200 or 0xFFFFFFFF in a 150-byte file ends in a read error.
    // Bytes beyond the declared size do no harm, as with 300 for 108.
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;                // nullptr: loads
        Refusal refusal = Refusal::None;  // for a refusal: the check that refuses
    } kCases[] = {
        {"placeable.wmf", placeable, nullptr},
        {"enhanced.emf", enhancedMetafile(108, 108), nullptr},
        {"enhanced_named.wmf", enhancedMetafile(108, 108), nullptr},
        {"placeable_named.emf", placeable, nullptr},
        {"trailing_bytes.emf", enhancedMetafile(300, 108), nullptr},
        {"without_placeable_header.wmf", withoutPlaceableHeader, msg::MetafileNotValid,
         Refusal::MetafileKind},
        {"bad_checksum.wmf", badChecksum, msg::MetafileNotValid, Refusal::MetafileKind},
        {"placeable_header_only.wmf", placeableHeaderOnly, msg::MetafileNotValid, Refusal::MetafileKind},
        {"not_a_metaheader.wmf", notAMetaHeader, msg::MetafileNotValid, Refusal::MetafileKind},
        {"empty.wmf", {}, msg::MetafileNotValid, Refusal::MetafileKind},
        {"bitmap_named.emf", bmpBytes(), msg::MetafileNotValid, Refusal::MetafileKind},
        {"enhanced_in_100_bytes.emf", enhancedMetafile(100, 100), msg::MetafileNotValid,
         Refusal::MetafileKind},
        {"declares_99_bytes.emf", enhancedMetafile(150, 99), msg::MetafileNotValid, Refusal::MetafileSize},
        {"ends_before_declared_size.emf", enhancedMetafile(150, 200), msg::ReadError},
        {"declares_4_gib.emf", enhancedMetafile(150, 0xFFFFFFFF), msg::ReadError},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        const std::string path = file(c.name, c.bytes);
        if (c.error == nullptr) {
            picture.LoadFromFile(path);
            EXPECT_TRUE(holds(picture, Kind::Metafile));
        } else if (c.error == msg::ReadError) {
            EXPECT_THAT([&] { picture.LoadFromFile(path); }, ThrowsMessage<EReadError>(StrEq(c.error)));
        } else {
            // Several checks share one message, so the Refusal value is compared as well. Without
            // it a file turned down for the wrong reason would still pass.
            EXPECT_THAT([&] { picture.LoadFromFile(path); }, test::RefusedWith(c.error, c.refusal));
        }
    }
}

}  // namespace
}  // namespace tarnvell
