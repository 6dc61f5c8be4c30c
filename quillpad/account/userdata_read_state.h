// What the reader of "user.dat" learns about the file itself (not user data).
#pragma once

struct UserReadState {
    int has_checksum = 0;        // "has_checksum" value; 0 or absent: no test
    long checksum = -1;          // "checksum" value
    bool checksum_seen = false;
};
extern UserReadState urd;
