/* The floor for CGI benchmarks: a compiled CGI program that does nothing but answer.
 * It writes a header and a page of about `size` bytes (from QUERY_STRING "size=N",
 * default 20000), so a benchmark can run it exactly as it runs quillpad and compare. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    const char *q = getenv("QUERY_STRING");
    long size = 20000;
    const char *p = q ? strstr(q, "size=") : NULL;
    if (p) size = strtol(p + 5, NULL, 10);
    if (size < 0 || size > 10000000) size = 20000;
    fputs("Content-type: text/html\n\n<!DOCTYPE html><html><body>\n", stdout);
    static const char row[] = "<tr><td>Sender</td><td>Subject of a message</td><td>1 KB</td></tr>\n";
    for (long n = 0; n < size; n += (long)sizeof row - 1) fputs(row, stdout);
    fputs("</body></html>\n", stdout);
    return 0;
}
