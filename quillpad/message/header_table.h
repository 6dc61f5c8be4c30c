// The header names the program recognises; a name's index is its slot in the
// per-message header arrays (index records, list pages, cached messages).
// Names without a colon match any header that begins with those letters;
// names beginning with "_" are the program's own pseudo-headers.
#pragma once

enum HeaderSlot : int {
    H_ID, H_X_UIDL, H_FLAGS, H_MESSAGE_ID, H_SUBJECT, H_FROM, H_LINES, H_TO,
    H_DATE, H_CC, H_X_PRIORITY, H_POPHOST, H_REMOTE, H_POPUSER, H_BYTES,
    H_CONTENT_TYPE, H_CONTENT_DISPOSITION, H_SENDER, H_REPLY_TO, H_QXFLAGS,
    H_RESENT_FROM, H_X_CHILD_TO, H_POP_PORT, H_STATUS,
    nhead  // 24
};

inline constexpr const char* h_names[nhead + 1] = {
    "_id", "x-uidl", "_flags", "message-id:", "subject:", "from:", "lines:", "to:",
    "date:", "cc:", "x-priority:", "_pophost", "_remote", "_popuser", "bytes:",
    "content-type:", "content-disposition", "sender:", "reply-to:", "qxflags:",
    "resent-from:", "x-child-to", "pop_port", "status:", nullptr};
