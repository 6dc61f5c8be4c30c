// The attachments of a stored message, sent again with an edited forward.
#include "quillpad/config/log.h"
#include "quillpad/send/compose.h"

int forward_attachments(MessageOut&, std::string_view, int fld, int item) {
    imsg("forward_attachments: not available for (fld=%d,item=%d)\n", fld, item);
    return 1;
}
