#include "quarl/base/errornames.h"

#include <gtest/gtest.h>

#include <cwchar>

namespace {

struct NamedRow {
  DWORD code;
  const wchar_t* name;  // null: the code has no name
};

TEST(ErrorNames, NamedRowsAndGaps) {
  const NamedRow rows[] = {
      {0, L"ERROR_SUCCESS"},
      {5, L"ERROR_ACCESS_DENIED"},
      {8, L"ERROR_NOT_ENOUGH_MEMORY"},
      {258, L"WAIT_TIMEOUT"},
      {317, L"ERROR_MR_MID_NOT_FOUND"},
      // Between 318 and 993 only 487 and 534 to 536 have names.
      {318, nullptr},
      {487, L"ERROR_INVALID_ADDRESS"},
      {534, L"ERROR_ARITHMETIC_OVERFLOW"},
      {535, L"ERROR_PIPE_CONNECTED"},
      {536, L"ERROR_PIPE_LISTENING"},
      {574, nullptr},
      {713, nullptr},
      {993, nullptr},
      {994, L"ERROR_EA_ACCESS_DENIED"},
      {1700, L"RPC_S_INVALID_STRING_BINDING"},
      {1751, L"EPT_S_INVALID_ENTRY"},
      {1910, L"OR_INVALID_OXID"},
      {6200, L"SCHED_E_SERVICE_NOT_LOCALSYSTEM"},
      {8001, L"FRS_ERR_INVALID_API_SEQUENCE"},
      {8017, L"FRS_ERR_INVALID_SERVICE_PARAMETER"},
      // The DNS range starts at 9001; its base markers are no errors of their own.
      {9000, nullptr},
      {9001, L"DNS_ERROR_RCODE_FORMAT_ERROR"},
      {9500, nullptr},
      {10000, nullptr},
      {10004, L"WSAEINTR"},
      {11001, L"WSAHOST_NOT_FOUND"},
      {14080, L"ERROR_SXS_INVALID_ASSEMBLY_IDENTITY_ATTRIBUTE_NAME"},
      {14081, nullptr},
      {0x80090351, L"SEC_E_SMARTCARD_CERT_REVOKED"},
      {0x80090352, L"SEC_E_ISSUING_CA_UNTRUSTED"},
      {0x80090353, L"SEC_E_REVOCATION_OFFLINE_C"},
      {0x80090354, nullptr},
      {0x80090355, L"SEC_E_SMARTCARD_CERT_EXPIRED"},
      {0x80070005, nullptr},
      {0xFFFFFFFF, nullptr},
  };
  for (const NamedRow& row : rows) {
    const wchar_t* got = quarl::base::FindErrorName(row.code);
    if (row.name)
      EXPECT_STREQ(row.name, got) << row.code;
    else
      EXPECT_EQ(nullptr, got) << row.code << " " << (got ? got : L"");
  }
}

TEST(ErrorNames, EveryRowNamedAndFoundWithTheCodesSortedOnce) {
  size_t count = 0;
  const quarl::base::ERRORNAME* table = quarl::base::ErrorNameTable(&count);
  ASSERT_NE(nullptr, table);
  // Every name the header gives in the stated ranges: about 1,900 with this header.
  EXPECT_GT(count, 1700u);
  for (size_t i = 0; i < count; ++i) {
    ASSERT_NE(nullptr, table[i].name) << i;
    EXPECT_NE(L'\0', table[i].name[0]) << i;
    if (i > 0) {
      EXPECT_LT(table[i - 1].code, table[i].code) << i;  // sorted, so no code twice
    }
    // The search finds each row by its code (it relies on the order).
    EXPECT_EQ(table[i].name, quarl::base::FindErrorName(table[i].code)) << table[i].code;
  }
}

}  // namespace
