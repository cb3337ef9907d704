// Target of the network connection library's reader of the system's endpoint
// tables: "endpoints". An input is a protocol byte (TCP, UDP, each over IPv4
// and IPv6) and the bytes of a table as the system returned them; only whole
// rows inside the bytes may be read, ports are 16 bits and the protocol is the
// table's.
#include <windows.h>

#include <cstring>

#include "linkgauge/connectionlist.h"
#include "linkgauge/tablereader.h"
#include "tests/fuzz/fuzz.h"

namespace {

const DWORD kProtocols[] = {linkgauge::kProtocolTcp, linkgauge::kProtocolUdp, linkgauge::kProtocolTcp6,
                            linkgauge::kProtocolUdp6};

void Check(void* context, const linkgauge::ENDPOINTROW& row) {
  if (row.protocol != *static_cast<const DWORD*>(context)) fuzz::Fail("row of another protocol");
  if (row.localPort > 0xFFFF || row.remotePort > 0xFFFF) fuzz::Fail("port wider than 16 bits");
  fuzz::Reached("row");
}

void EndpointsRun(const BYTE* data, size_t size) {
  if (size < 1) return;
  DWORD protocol = kProtocols[data[0] % 4];
  BYTE* table = fuzz::GuardCopy(data + 1, size - 1);
  linkgauge::ParseEndpointTable(protocol, table, size - 1, Check, &protocol);
  fuzz::GuardFree(table);
}

void EndpointsFields(const BYTE*, size_t size, std::vector<fuzz::Field>* out) {
  if (size >= 5) out->push_back({1, 4});  // the entry count
}

void EndpointsSeeds(std::vector<fuzz::Bytes>* out) {
  for (BYTE p = 0; p < 4; ++p) {
    fuzz::Bytes b = {p, 2, 0, 0, 0, 0, 0, 0, 0};  // two rows claimed, none there
    b.resize(b.size() + 200, 0x41);
    out->push_back(b);
    out->push_back(fuzz::Bytes{p, 0, 0, 0, 0, 0, 0, 0, 0});
  }
}

const fuzz::Target kEndpoints = {"endpoints", 2048, nullptr, nullptr, EndpointsSeeds, EndpointsFields, EndpointsRun};
const fuzz::Registration kEndpointsRegistered(&kEndpoints);

}  // namespace
