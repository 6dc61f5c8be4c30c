// The request's uploaded files as a message's attachments.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quillpad/account/userdata.h"
#include "quillpad/config/lang.h"
#include "quillpad/config/log.h"
#include "quillpad/request/cgilib.h"
#include "quillpad/request/encode.h"
#include "quillpad/send/compose.h"

namespace {

constexpr long kMinBytes = 4;  // smaller files are taken for empty file fields

// The slot's file when this request uploaded one into it. The path is the
// program's own temporary file; a form field can name no other file.
bool slot_upload(int slot, Upload& u) {
    if (!*attach_name(slot)) return false;
    u.slot = slot;
    u.path = attach_fname(slot);
    u.name = attach_name(slot);
    u.type = attach_type(slot);
    struct stat st;
    if (lstat(u.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    u.size = static_cast<long>(st.st_size);
    return true;
}

}  // namespace

std::vector<Upload> check_attachments() {
    std::vector<Upload> out;
    long total = 0;
    for (int slot = 0; slot < MAX_UPLOADS; slot++) {
        Upload u;
        if (!slot_upload(slot, u) || u.size < kMinBytes) continue;
        total += u.size;
        if (xu.umax_attach > 0 && total / 1024 > xu.umax_attach) {
            long over = total / 1024 - xu.umax_attach;
            f_error(lang_get("E19: Attach file %d (%s) %d kbytes too large to send\n"), slot + 1,
                    u.name.c_str(), static_cast<int>(over));
            unlink(u.path.c_str());
            total -= u.size;
            continue;
        }
        imsg("attach file %d (%s) %d bytes\n", slot + 1, u.name.c_str(), static_cast<int>(u.size));
        out.push_back(u);
    }
    return out;
}

void remove_uploads() {
    for (int slot = 0; slot < MAX_UPLOADS; slot++) {
        if (!*attach_name(slot)) continue;
        const char* path = attach_fname(slot);
        if (unlink(path) == 0) imsg("Removing %s %d\n", path, slot);
    }
}
