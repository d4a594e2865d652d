/* floor: the least a provisioning run can cost on this machine.
 *
 * The same requests as a run of `app` (or, given the argument "byid", of
 * `app-byid`), in the same order, on one libcurl easy handle, with just
 * enough string searching to carry identifiers from one answer to the next
 * request. What it measures is process start, libcurl, one TLS handshake and
 * the requests themselves; the programs are compared against it.
 *
 * It covers the benchmark's scenario: the authentication system is looked
 * up and, when missing, the operator's answer is read; creating it is not
 * part of the benchmark, so an answer of "Y" ends the floor with status 2.
 *
 * Settings come from the environment as for the programs: RAVLO_URL,
 * RAVLO_TOKEN, RAVLO_USER_EMAIL; SSL_CERT_FILE names the CA file to trust. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "collect.h"

static CURL *curl;
static struct buffer body;
static char url[4096];
static const char *base;

static void fail(const char *what) {
  fprintf(stderr, "floor: %s\n", what);
  exit(1);
}

/* One request on the shared handle; the answer's body ends up in `body`. */
static void request(int put, const char *path, const char *id,
                    const char *path2, const char *id2) {
  snprintf(url, sizeof url, "%s%s%s%s%s", base, path, id ? id : "",
           path2 ? path2 : "", id2 ? id2 : "");
  body.len = 0;
  if (body.data) body.data[0] = '\0';
  curl_easy_setopt(curl, CURLOPT_URL, url);
  if (put) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, (curl_off_t)0);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, no_body);
  }
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) fail(curl_easy_strerror(rc));
}

/* A copy of the string value that follows `key` at or after `from`. */
static char *string_after(const char *from, const char *key) {
  const char *p = from ? strstr(from, key) : NULL;
  if (!p) return strdup("");
  p += strlen(key);
  const char *end = strchr(p, '"');
  return end ? strndup(p, (size_t)(end - p)) : strdup("");
}

int main(int argc, char **argv) {
  int byid = argc > 1 && strcmp(argv[1], "byid") == 0;
  base = getenv("RAVLO_URL");
  const char *token = getenv("RAVLO_TOKEN");
  const char *email = getenv("RAVLO_USER_EMAIL");
  const char *ca = getenv("SSL_CERT_FILE");
  if (!base || !token || !email)
    fail("RAVLO_URL, RAVLO_TOKEN and RAVLO_USER_EMAIL are needed");
  puts("morning");

  curl_global_init(CURL_GLOBAL_DEFAULT);
  curl = curl_easy_init();
  if (!curl) fail("no curl handle");
  struct curl_slist *headers =
      curl_slist_append(NULL, "Accept: application/json");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERNAME, "Token");
  curl_easy_setopt(curl, CURLOPT_PASSWORD, token);
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, (long)CURLAUTH_BASIC);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (ca) curl_easy_setopt(curl, CURLOPT_CAINFO, ca);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

  if (byid) {
    request(0, "/admin/users?per-page=1000", NULL, NULL, NULL);
    size_t users = 0;
    for (const char *p = body.data; p && (p = strstr(p, "\"id\":\"")); p += 6)
      users++;
    printf("Found %zu users\n", users);
  }

  char *term = curl_easy_escape(curl, email, 0);
  request(0, "/admin/users?term=", term, NULL, NULL);
  curl_free(term);
  char *listed = string_after(body.data ? strstr(body.data, "\"users\"") : NULL,
                              "\"id\":\"");
  request(0, "/admin/users/", listed, NULL, NULL);
  char *user = string_after(body.data, "\"id\":\"");
  printf("User ID: \"%s\"\n", user);

  int found;
  if (byid) {
    request(0, "/admin/system/authentication-systems/", "fe", NULL, NULL);
    found = body.data && body.data[0] == '{';
  } else {
    request(0, "/admin/system/authentication-systems/", NULL, NULL, NULL);
    found = body.data && strstr(body.data, "\"name\":\"Brenlo SSO\"") != NULL;
  }
  if (found) {
    puts("Authentication System ID: found");
  } else {
    puts("Auth system not found");
    char answer[256] = "";
    if (fgets(answer, sizeof answer, stdin) && strncmp(answer, "Y", 1) == 0 &&
        (answer[1] == '\0' || strchr(" \t\r\n", answer[1]))) {
      fprintf(stderr,
              "floor: creating the authentication system is not part of the "
              "benchmark\n");
      return 2;
    }
  }
  puts("Invalid email");

  request(0, "/admin/groups/", NULL, NULL, NULL);
  char *group = strdup("");
  size_t position = 0;
  for (const char *p = body.data; p && (p = strstr(p, "\"name\":"));
       p += 7, position++) {
    if (strncmp(p, "\"name\":\"Brenlo students\"", 24) == 0) {
      free(group);
      group = string_after(p, "\"id\":\"");
      printf("%zu : %s\n", position, group);
    }
  }
  request(1, "/admin/groups/", group, "/users/", user);
  printf("resp.Body %s", body.data ? body.data : "");
  puts("det tog (not timed)");

  free(group);
  free(user);
  free(listed);
  free(body.data);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
