/*
 * Checks that read_plist_string returns a string stored under a key in a property list file, and
 * nothing in other cases. The fixture gives each test its own temporary directory, where the tests
 * write their input files before reading them back by path. Both the XML and the binary form are
 * covered.
 */
#include "support/property_list.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

namespace zenak {
namespace {

namespace fs = std::filesystem;

class PropertyList : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plist-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer itself, so the pattern holds the real directory
        // name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path write(const std::string& name, const std::string& content) {
        // Binary mode keeps the bytes unchanged. The unnamed stream closes at the end of this
        // statement, so the file is complete before its path is returned.
        std::ofstream(dir / name, std::ios::binary) << content;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(PropertyList, ReadsStringsFromXmlAndBinaryLists) {
    fs::path xml = write("xml.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleExecutable</key><string>zenak terminal</string>"
                         "<key>Count</key><integer>3</integer></dict></plist>\n");
    EXPECT_EQ(read_plist_string(xml, "CFBundleExecutable"), "zenak terminal");
    // The key exists but holds an integer, which is not converted to text.
    EXPECT_EQ(read_plist_string(xml, "Count"), std::nullopt);
    EXPECT_EQ(read_plist_string(xml, "Missing"), std::nullopt);

    plist_t dict = plist_new_dict();
    // The dictionary takes ownership of the string node, so freeing the dictionary later releases
    // both.
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.oskelvarin.zenak-terminal"));
    char* binary = nullptr;
    uint32_t length = 0;
    plist_to_bin(dict, &binary, &length);
    // The length is passed because binary lists contain zero bytes, which would cut a plain C
    // string short.
    fs::path bin = write("bin.plist", std::string(binary, length));
    free(binary);
    plist_free(dict);
    EXPECT_EQ(read_plist_string(bin, "CFBundleIdentifier"), "com.oskelvarin.zenak-terminal");
}

TEST_F(PropertyList, AnythingElseGivesNothing) {
    const char* contents[] = {
        "",
        "not a plist at all",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
        "bplist00garbage",
    };
    for (const char* content : contents) {
        EXPECT_EQ(read_plist_string(write("f.plist", content), "CFBundleIdentifier"), std::nullopt) << content;
    }
    EXPECT_EQ(read_plist_string(dir / "missing.plist", "CFBundleIdentifier"), std::nullopt);
    // A directory in place of a file also gives nothing.
    EXPECT_EQ(read_plist_string(dir, "CFBundleIdentifier"), std::nullopt);
}

}  // namespace
}  // namespace zenak
