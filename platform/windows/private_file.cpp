/*
 * Writes new files whose access list names their owner alone, and tells whether an existing file's
 * list lets others read it. The writer passes the list at creation, so the file never exists with
 * a wider one, and deletes the file again if a later step fails.
 */
#include "platform/private_file.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// Whether sid is one that may read every file anyway: the owner, the system, administrators.
bool isTrusted(PSID sid, PSID owner) {
    if (owner && EqualSid(sid, owner)) return true;
    // The owner-rights entry is the one writeNewPrivateFile() grants; without it here, files
    // written that way would count as readable by others.
    for (const WELL_KNOWN_SID_TYPE type :
         {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerRightsSid}) {
        if (IsWellKnownSid(sid, type)) return true;
    }
    return false;
}

}  // namespace

bool writeNewPrivateFile(const std::string& path, const std::string& bytes) {
    // Protected from inheritance; full access for the owner only.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;
    }
    SECURITY_ATTRIBUTES security{sizeof(security), descriptor, FALSE};
    const std::wstring wide = detail::toWidePath(path);
    // No sharing keeps others from opening the file until it is complete. A name already taken
    // fails here, before the cleanup below could delete that file.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    LocalFree(descriptor);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD n = 0;
        // Chunks of at most 1 MiB fit a DWORD: 2,500,000 bytes go out as 1,048,576, 1,048,576 and
        // 402,848.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        // A write that succeeds with zero bytes counts as failure, or the loop would never end.
        ok = WriteFile(h, bytes.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    ok = ok && FlushFileBuffers(h);
    // CloseHandle stands first so that it runs even after a failure.
    ok = CloseHandle(h) && ok;
    if (!ok) DeleteFileW(wide.c_str());
    return ok;
}

bool readableByOthers(const std::string& path) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(detail::toWidePath(path).c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool others = dacl == nullptr;  // no list at all lets everyone in
    // With a null list, others is already true and the loop never touches dacl; an empty list
    // leaves it false.
    for (DWORD i = 0; !others && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) continue;
        const auto* header = static_cast<ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        const bool reads = (allowed->Mask & (FILE_READ_DATA | GENERIC_READ | GENERIC_ALL)) != 0;
        auto* sid = reinterpret_cast<PSID>(const_cast<DWORD*>(&allowed->SidStart));
        others = reads && !isTrusted(sid, owner);
    }
    // owner and dacl point into descriptor, so it is freed only after the loop.
    LocalFree(descriptor);
    return others;
}

}  // namespace platform
