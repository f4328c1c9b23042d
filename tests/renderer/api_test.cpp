// The two tables: version check, the 30 operations, the host copy.
#include "tests/renderer/renderer_env.h"

namespace rtest {
namespace {

using fixtures::refHost;
using fixtures::refPrinted;

struct ApiTest : RendererTest {};

TEST_F(ApiTest, WrongVersionPrintsBothNumbersAndReturnsNull) {
  refHost_t host = fixtures::makeRefHost();
  // The reset empties the captured output, so the exact comparison below sees this call's message
  // alone.
  fixtures::resetRefHost();
  EXPECT_EQ(GetRefAPI(7, &host), nullptr);
  EXPECT_EQ(refPrinted(REFPRINT_ALL), "Mismatched REF_API_VERSION: expected 8, got 7\n");
}

TEST_F(ApiTest, VersionEightFillsEverySlot) {
  refHost_t host = fixtures::makeRefHost();
  refApi_t *api = GetRefAPI(8, &host);
  ASSERT_NE(api, nullptr);
  // Reading the table as an array of pointers works because refApi_t is exactly 30 pointers in
  // size, which RecordsKeepTheirSharedSizes checks.
  void *const *slots = reinterpret_cast<void *const *>(api);
  for (int i = 0; i < 30; i++) {
    EXPECT_NE(slots[i], nullptr) << "slot " << i;
  }
  // A slot that is not null can still hold the wrong function, so three entries are compared with
  // the functions they must name.
  EXPECT_EQ(reinterpret_cast<void *>(api->SetWorldVisData), reinterpret_cast<void *>(RE_SetWorldVisData));
  EXPECT_EQ(reinterpret_cast<void *>(api->BeginFrame), reinterpret_cast<void *>(RE_BeginFrame));
  EXPECT_EQ(reinterpret_cast<void *>(api->TakeVideoFrame), reinterpret_cast<void *>(RE_TakeVideoFrame));
}

TEST_F(ApiTest, HostTableIsCopied) {
  refHost_t host = fixtures::makeRefHost();
  GetRefAPI(8, &host);
  host.Printf = nullptr;  // the renderer keeps its own copy
  ri.Printf(REFPRINT_ALL, "still here\n");
  EXPECT_EQ(refPrinted(), "still here\n");
}

TEST_F(ApiTest, RecordsKeepTheirSharedSizes) {
  EXPECT_EQ(sizeof(glConfig_t), 11332u);
  EXPECT_EQ(sizeof(polyVert_t), 24u);
  // Both tables are plain rows of pointers, so adding or removing an entry changes these sizes.
  EXPECT_EQ(sizeof(refHost_t), 40 * sizeof(void *));
  EXPECT_EQ(sizeof(refApi_t), 30 * sizeof(void *));
}

}  // namespace
}  // namespace rtest
