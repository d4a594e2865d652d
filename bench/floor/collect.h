/* collect.h: the floors' libcurl callbacks: the write callback, an answer's
 * body gathered into a growing buffer that stays NUL-terminated for strstr,
 * and the read callback of a PUT without a body. */
#ifndef RAVLO_FLOOR_COLLECT_H
#define RAVLO_FLOOR_COLLECT_H

#include <stdlib.h>
#include <string.h>

struct buffer {
  char *data;
  size_t len, cap;
};

static size_t collect(char *p, size_t size, size_t n, void *user) {
  struct buffer *b = user;
  size_t add = size * n;
  if (b->len + add + 1 > b->cap) {
    size_t cap = b->cap ? b->cap : 16384;
    while (cap < b->len + add + 1) cap *= 2;
    char *data = realloc(b->data, cap);
    if (!data) return 0;
    b->data = data;
    b->cap = cap;
  }
  memcpy(b->data + b->len, p, add);
  b->len += add;
  b->data[b->len] = '\0';
  return add;
}

/* Inline: a floor that sends no PUT leaves it unused without a warning. */
static inline size_t no_body(char *p, size_t size, size_t n, void *user) {
  (void)p, (void)size, (void)n, (void)user;
  return 0;
}

#endif
