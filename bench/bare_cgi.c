/* The floor the list benchmark compares against: a compiled CGI program that
   reads its environment and writes a small page, nothing else. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    const char *q = getenv("QUERY_STRING");
    printf("Content-type: text/html\n\n<!DOCTYPE html><html><body><p>%s</p></body></html>\n", q ? "ok" : "none");
    return 0;
}
