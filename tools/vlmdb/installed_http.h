// The real HTTP client installed into the platform bundle for one command.
#pragma once

#include "platform/platform.h"

// Installs the HTTP client for its lifetime over the bundle that was installed.
class TInstalledHttp {
 public:
  explicit TInstalledHttp(IHttp& http) {
    TPlatform platform = Platform();
    platform.Http = &http;
    m_previous = InstallPlatform(platform);
  }
  ~TInstalledHttp() { InstallPlatform(m_previous); }
  TInstalledHttp(const TInstalledHttp&) = delete;
  TInstalledHttp& operator=(const TInstalledHttp&) = delete;

 private:
  TPlatform m_previous;
};
