// A folder's index file: its lines read as records (tab-separated slots,
// short lines skipped, long fields cut), the folder statistics, every sort
// key, and the index written back and read again.
#include <string>

#include "fuzz/fuzz_support.h"
#include "quillpad/account/userdata.h"
#include "quillpad/account/userdir.h"
#include "quillpad/folder/index.h"
#include "quillpad/folder/index_sort.h"

namespace {
void reset_folders() {
    fldst = FolderState{};
    fld_hooks = FolderHooks{};
    xu = UserData{};
    udir = UserDirState{};
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_case(reset_folders, [&] {
        udir.current_login = "alice@pop.example.test";
        xu.xnextid = 100;
        const int folder = 1;
        std::string path = fld_file(folder, "index.dat");
        create_dir(path);
        fuzz_file(path.substr(fuzz_dir().size() + 1), fuzz_view(data, size));

        Fld_stats stats;
        fld_read_stats(folder, stats);
        if (fld_readxov(folder) <= 0) return;
        for (int i = 0; i < fldst.mainidx.num(); i++) {
            IdxRec* r = fld_getrec(i);
            for (int s = 0; s < nhead; s++) r->get(s);
            r->has_flag("read,");
        }
        for (const char* key :
             {"subject:", "-from:", "date:", "-bytes:", "datetime", "_id", "status:"}) {
            FolderIndex copy = fldst.mainidx;
            idx_sort(copy, key);
            idx_sorted(copy, key);
        }
        if (fldst.mainidx.num() > 0) fld_getrec(0)->flag_add("read,");
        fld_write(folder);
        fld_readxov(folder);
    });
    return 0;
}
