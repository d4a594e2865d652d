/* ravlo-enrol-floor GROUP JOBS ROSTER: the least an enrolment can cost.
 *
 * The requests of `ravlo enrol --group GROUP --jobs JOBS ROSTER` for a
 * roster of known users: the group list once, then for each address the
 * user search and the join, with at most JOBS addresses in flight on one
 * libcurl multi handle (HTTP/2 streams on one connection where the server
 * speaks it, else up to JOBS connections). Identifiers are found with
 * strstr; nothing is checked beyond what the next request needs. It prints
 * the count of joins answered 2xx.
 *
 * Settings as for ravlo: RAVLO_URL, RAVLO_TOKEN; SSL_CERT_FILE names the CA
 * file to trust. The roster is one address a line. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../floor/collect.h"

struct transfer {
  CURL *easy;
  size_t address; /* index into the roster */
  int join;       /* 0: the search, 1: the join */
  struct buffer body;
  char url[2048];
};

static const char *base, *token, *ca;
static struct curl_slist *headers;
static char group_id[256];

static void fail(const char *what) {
  fprintf(stderr, "ravlo-enrol-floor: %s\n", what);
  exit(1);
}

/* The string value after `key` in `from`, copied into `out`. */
static int string_after(const char *from, const char *key, char *out,
                        size_t size) {
  const char *p = from ? strstr(from, key) : NULL;
  if (!p) return 0;
  p += strlen(key);
  const char *end = strchr(p, '"');
  if (!end || (size_t)(end - p) >= size) return 0;
  memcpy(out, p, (size_t)(end - p));
  out[end - p] = '\0';
  return 1;
}

static void setup(struct transfer *t) {
  t->easy = curl_easy_init();
  if (!t->easy) fail("no curl handle");
  curl_easy_setopt(t->easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(t->easy, CURLOPT_USERNAME, "Token");
  curl_easy_setopt(t->easy, CURLOPT_PASSWORD, token);
  curl_easy_setopt(t->easy, CURLOPT_HTTPAUTH, (long)CURLAUTH_BASIC);
  curl_easy_setopt(t->easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t->easy, CURLOPT_PIPEWAIT, 1L);
  if (ca) curl_easy_setopt(t->easy, CURLOPT_CAINFO, ca);
  curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(t->easy, CURLOPT_WRITEDATA, &t->body);
  curl_easy_setopt(t->easy, CURLOPT_PRIVATE, t);
}

static void prepare(struct transfer *t, int join, const char *path) {
  t->join = join;
  t->body.len = 0;
  snprintf(t->url, sizeof t->url, "%s%s", base, path);
  curl_easy_setopt(t->easy, CURLOPT_URL, t->url);
  curl_easy_setopt(t->easy, CURLOPT_UPLOAD, join ? 1L : 0L);
  if (join) {
    curl_easy_setopt(t->easy, CURLOPT_INFILESIZE_LARGE, (curl_off_t)0);
    curl_easy_setopt(t->easy, CURLOPT_READFUNCTION, no_body);
  } else {
    curl_easy_setopt(t->easy, CURLOPT_HTTPGET, 1L);
  }
}

/* The user search for roster entry `address` on `t`, added to `multi`. */
static void search(CURLM *multi, struct transfer *t, size_t address,
                   const char *entry) {
  t->address = address;
  char *term = curl_easy_escape(t->easy, entry, 0);
  char path[1024];
  snprintf(path, sizeof path, "/admin/users?term=%s", term);
  curl_free(term);
  prepare(t, 0, path);
  curl_multi_add_handle(multi, t->easy);
}

int main(int argc, char **argv) {
  if (argc != 4) fail("usage: ravlo-enrol-floor GROUP JOBS ROSTER");
  const char *group = argv[1];
  long jobs = atol(argv[2]);
  base = getenv("RAVLO_URL");
  token = getenv("RAVLO_TOKEN");
  ca = getenv("SSL_CERT_FILE");
  if (!base || !token || jobs < 1) fail("RAVLO_URL and RAVLO_TOKEN are needed");

  FILE *f = fopen(argv[3], "r");
  if (!f) fail("cannot read the roster");
  size_t count = 0, cap = 0;
  char **roster = NULL;
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    line[strcspn(line, "\r\n")] = '\0';
    if (!line[0]) continue;
    if (count == cap) {
      cap = cap ? cap * 2 : 1024;
      roster = realloc(roster, cap * sizeof *roster);
      if (!roster) fail("out of memory");
    }
    roster[count++] = strdup(line);
  }
  fclose(f);

  curl_global_init(CURL_GLOBAL_DEFAULT);
  headers = curl_slist_append(NULL, "Accept: application/json");
  CURLM *multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_PIPELINING, (long)CURLPIPE_MULTIPLEX);
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, jobs);
  curl_multi_setopt(multi, CURLMOPT_MAX_CONCURRENT_STREAMS, jobs);

  /* The group, once, before any join. */
  struct transfer *slots = calloc((size_t)jobs, sizeof *slots);
  for (long i = 0; i < jobs; i++) setup(&slots[i]);
  prepare(&slots[0], 0, "/admin/groups/");
  if (curl_easy_perform(slots[0].easy) != CURLE_OK) fail("the group list");
  char name[512];
  snprintf(name, sizeof name, "\"name\":\"%s\"", group);
  if (!string_after(
          slots[0].body.data ? strstr(slots[0].body.data, name) : NULL,
          "\"id\":\"", group_id, sizeof group_id))
    fail("no such group");

  size_t next = 0, joined = 0, finished = 0;
  for (long i = 0; i < jobs && next < count; i++) {
    struct transfer *t = &slots[i];
    search(multi, t, next, roster[next]);
    next++;
  }
  while (finished < count) {
    int still;
    curl_multi_perform(multi, &still);
    CURLMsg *m;
    int left;
    while ((m = curl_multi_info_read(multi, &left))) {
      if (m->msg != CURLMSG_DONE) continue;
      struct transfer *t;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
      CURLcode rc = m->data.result;
      curl_multi_remove_handle(multi, t->easy);
      char user[256];
      if (!t->join && rc == CURLE_OK &&
          string_after(t->body.data, "\"id\":\"", user, sizeof user)) {
        char path[1024];
        snprintf(path, sizeof path, "/admin/groups/%s/users/%s", group_id,
                 user);
        prepare(t, 1, path);
        curl_multi_add_handle(multi, t->easy);
        continue;
      }
      if (t->join && rc == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        joined += status >= 200 && status < 300;
      }
      finished++;
      if (next < count) {
        search(multi, t, next, roster[next]);
        next++;
      }
    }
    if (finished < count) curl_multi_poll(multi, NULL, 0, 1000, NULL);
  }
  printf("joined %zu of %zu\n", joined, count);

  for (long i = 0; i < jobs; i++) {
    curl_easy_cleanup(slots[i].easy);
    free(slots[i].body.data);
  }
  for (size_t i = 0; i < count; i++) free(roster[i]);
  free(roster);
  free(slots);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  curl_global_cleanup();
  return joined == count ? 0 : 1;
}
