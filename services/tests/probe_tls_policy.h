// The probes' TLS policy, as the program's start sets it from the loaded
// options: the private authority of TlsCaFile and the oldest version
// allowed by TlsMinVersion.
#pragma once

#include <memory>

#include "core/settings/settings.h"
#include "kinlet/net/tls/tls_policy.h"

namespace Meterix::Testing {

inline void InstallSettingsTlsPolicy() {
  auto Policy = std::make_shared<Kinlet::TKinletTlsPolicy>(*Kinlet::TKinletTlsPolicy::Current());
  Policy->ExtraCaFile = Settings().Hidden().TlsCaFile.Get();
  Policy->MinVersion = Kinlet::TKinletTlsPolicy::MinVersionFromSetting(Settings().Hidden().TlsMinVersion);
  Kinlet::TKinletTlsPolicy::Install(std::move(Policy));
}

}  // namespace Meterix::Testing
