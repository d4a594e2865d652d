/* ravlo-floor-throughput MODE THREADS SECONDS [CALLS]: the floor for the throughput
 * benchmark, FindUser's two requests (the search for RAVLO_USER_EMAIL, then
 * the user by the id found in its answer) in a loop, as plainly as a libcurl
 * user who wants speed would write them. Prints the same line as
 * ravlo-bench-throughput; CALLS, when given, ends each thread (or each of
 * the calls in flight) after that many calls.
 *
 *   easy   THREADS threads, each with an easy handle of its own, HTTP/1.1
 *   easy2  the same over HTTP/2, a connection per thread
 *   multi  one thread, one multi handle, THREADS calls in flight at once
 *          over HTTP/2, streams of one connection
 *
 * The requests are the client's, its User-Agent included: the library must
 * send one, and libcurl's writing of that header costs about 6k
 * instructions a request (callgrind), which a floor without it would not
 * pay.
 *
 * Settings come from the environment as for the programs: RAVLO_URL,
 * RAVLO_TOKEN, RAVLO_USER_EMAIL; SSL_CERT_FILE names the CA file to trust. */
#include <curl/curl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include "../floor/collect.h"

static char search_url[4096];
static const char *base;
static char userpwd[1024];
static char user_agent[256];
static struct curl_slist *headers;
static double deadline;
static long http_version;
static long calls_each = -1;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double cpu_seconds(void) {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* A handle with what every request shares. */
static CURL *new_handle(struct buffer *body) {
  CURL *c = curl_easy_init();
  if (!c) return NULL;
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, http_version);
  curl_easy_setopt(c, CURLOPT_PIPEWAIT, 1L);
  curl_easy_setopt(c, CURLOPT_USERPWD, userpwd);
  curl_easy_setopt(c, CURLOPT_HTTPAUTH, (long)CURLAUTH_BASIC);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(c, CURLOPT_CAINFO, getenv("SSL_CERT_FILE"));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
  return c;
}

/* Points `c` at the user whose id the search answer in `body` holds; 0 when
 * it holds none. */
static int aim_at_user(CURL *c, const struct buffer *body) {
  const char *id = body->data ? strstr(body->data, "\"id\":\"") : NULL;
  if (!id) return 0;
  id += 6;
  const char *end = strchr(id, '"');
  if (!end) return 0;
  char url[4096];
  snprintf(url, sizeof url, "%s/admin/users/%.*s", base, (int)(end - id), id);
  curl_easy_setopt(c, CURLOPT_URL, url);
  return 1;
}

struct counts {
  long calls, errors;
};

static void *easy_loop(void *user) {
  struct counts *n = user;
  struct buffer body = {0};
  CURL *c = new_handle(&body);
  for (long k = 0; c && k != calls_each && now() < deadline; k++) {
    body.len = 0;
    curl_easy_setopt(c, CURLOPT_URL, search_url);
    int ok = curl_easy_perform(c) == CURLE_OK && aim_at_user(c, &body);
    body.len = 0;
    ok = ok && curl_easy_perform(c) == CURLE_OK;
    n->calls++;
    if (!ok) n->errors++;
  }
  curl_easy_cleanup(c);
  free(body.data);
  return NULL;
}

static void run_easy(int threads, struct counts *total) {
  pthread_t *ids = calloc((size_t)threads, sizeof *ids);
  struct counts *each = calloc((size_t)threads, sizeof *each);
  for (int i = 0; i < threads; i++)
    pthread_create(&ids[i], NULL, easy_loop, &each[i]);
  for (int i = 0; i < threads; i++) {
    pthread_join(ids[i], NULL);
    total->calls += each[i].calls;
    total->errors += each[i].errors;
  }
  free(ids);
  free(each);
}

struct slot {
  CURL *c;
  struct buffer body;
  long calls;
  int searched; /* the search is done; the user request is in flight */
};

static void start_search(CURLM *m, struct slot *s) {
  s->body.len = 0;
  s->searched = 0;
  curl_easy_setopt(s->c, CURLOPT_URL, search_url);
  curl_multi_add_handle(m, s->c);
}

static void run_multi(int threads, struct counts *total) {
  CURLM *m = curl_multi_init();
  curl_multi_setopt(m, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
  struct slot *slots = calloc((size_t)threads, sizeof *slots);
  for (int i = 0; i < threads; i++) {
    slots[i].c = new_handle(&slots[i].body);
    curl_easy_setopt(slots[i].c, CURLOPT_PRIVATE, &slots[i]);
    start_search(m, &slots[i]);
  }
  int active = threads; /* slots with a transfer in the multi handle */
  while (active > 0) {
    int running;
    curl_multi_perform(m, &running);
    CURLMsg *msg;
    int left;
    while ((msg = curl_multi_info_read(m, &left))) {
      if (msg->msg != CURLMSG_DONE) continue;
      struct slot *s;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
      CURLcode rc = msg->data.result;
      curl_multi_remove_handle(m, s->c);
      if (!s->searched && rc == CURLE_OK && aim_at_user(s->c, &s->body)) {
        s->searched = 1;
        s->body.len = 0;
        curl_multi_add_handle(m, s->c);
        continue;
      }
      total->calls++;
      if (rc != CURLE_OK || !s->searched) total->errors++;
      if (++s->calls != calls_each && now() < deadline) {
        start_search(m, s);
      } else {
        active--;
      }
    }
    if (active > 0) curl_multi_poll(m, NULL, 0, 1000, NULL);
  }
  for (int i = 0; i < threads; i++) {
    curl_easy_cleanup(slots[i].c);
    free(slots[i].body.data);
  }
  free(slots);
  curl_multi_cleanup(m);
}

int main(int argc, char **argv) {
  base = getenv("RAVLO_URL");
  const char *token = getenv("RAVLO_TOKEN");
  const char *email = getenv("RAVLO_USER_EMAIL");
  if ((argc != 4 && argc != 5) || !base || !token || !email ||
      (strcmp(argv[1], "easy") != 0 && strcmp(argv[1], "easy2") != 0 &&
       strcmp(argv[1], "multi") != 0)) {
    fputs(
        "usage: ravlo-floor-throughput easy|easy2|multi THREADS SECONDS "
        "[CALLS]\n",
        stderr);
    return 2;
  }
  int multi = strcmp(argv[1], "multi") == 0;
  int http2 = multi || strcmp(argv[1], "easy2") == 0;
  int threads = atoi(argv[2]);
  if (argc == 5) calls_each = atol(argv[4]);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  http_version = http2 ? CURL_HTTP_VERSION_2TLS : CURL_HTTP_VERSION_1_1;
  char *term = curl_easy_escape(NULL, email, 0);
  snprintf(search_url, sizeof search_url, "%s/admin/users?term=%s", base, term);
  curl_free(term);
  snprintf(userpwd, sizeof userpwd, "Token:%s", token);
  snprintf(user_agent, sizeof user_agent, "ravlo/%s libcurl/%s", RAVLO_VERSION,
           curl_version_info(CURLVERSION_NOW)->version);
  headers = curl_slist_append(NULL, "Accept: application/json");

  struct counts total = {0, 0};
  double cpu0 = cpu_seconds(), start = now();
  deadline = start + atof(argv[3]);
  if (multi) {
    run_multi(threads, &total);
  } else {
    run_easy(threads, &total);
  }
  printf("calls=%ld errors=%ld seconds=%.3f cpu=%.3f\n", total.calls,
         total.errors, now() - start, cpu_seconds() - cpu0);
  curl_slist_free_all(headers);
  curl_global_cleanup();
  return 0;
}
