#include "camsim/tcp_service.h"

namespace tessaly::camsim {

// Placeholder until the service port lands.
struct TcpService::State {};
TcpService::TcpService() = default;
TcpService::~TcpService() = default;
bool TcpService::Start(const std::vector<TcpEndpoint>&, std::string&) { return true; }
bool TcpService::Update(size_t, const TcpEndpoint&, std::string&) { return true; }
void TcpService::Stop() {}

} // namespace tessaly::camsim
