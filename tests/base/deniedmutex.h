// A named mutex that exists but that this process may not open (an empty access
// list keeps everyone out), as the mutex of a copy started elevated looks to a
// normal start. Held until the object goes.
#pragma once

#include <windows.h>

#include <string>

namespace testbase {

class DeniedMutex {
 public:
  explicit DeniedMutex(const std::wstring& name) : name_(name) {
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&acl_, sizeof acl_, ACL_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, &acl_, FALSE);
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    handle_ = CreateMutexW(&sa, TRUE, name.c_str());
    created_ = handle_ && GetLastError() != ERROR_ALREADY_EXISTS;
  }
  ~DeniedMutex() {
    if (handle_) CloseHandle(handle_);
  }
  DeniedMutex(const DeniedMutex&) = delete;
  DeniedMutex& operator=(const DeniedMutex&) = delete;

  // Created by this object, and a plain creation of the name is refused.
  bool KeepsUsOut() const {
    if (!created_) return false;
    HANDLE again = CreateMutexW(nullptr, FALSE, name_.c_str());
    const DWORD error = GetLastError();
    if (again) CloseHandle(again);
    return !again && error == ERROR_ACCESS_DENIED;
  }

 private:
  std::wstring name_;
  ACL acl_;
  HANDLE handle_ = nullptr;
  bool created_ = false;
};

}  // namespace testbase
