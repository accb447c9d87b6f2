#include "simulator.h"

#include <set>

#include "champselect.h"
#include "front.h"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace simulator {
namespace {

// ---------------------------------------------------------------------------
// A certificate for 127.0.0.1, made fresh at every start: no key is ever
// written down.

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Makes a P-256 key and a certificate signed with that same key, so a client can verify it only by
// trusting this very certificate or by skipping the check. On false, the two outputs may be partly
// filled.
bool makeCertificate(Key& key, Cert& cert) {
  key.reset(EVP_EC_gen("P-256"));
  cert.reset(X509_new());
  if (!key || !cert) return false;
  // The version field counts from zero: 2 means X.509 v3, the version that allows the extension
  // added below.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so the serial fits in 16 bytes of DER with no leading zero byte to mark it
  // positive: 0xF3 becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  // Writes into the certificate's own serial field, so the big number is still ours to free.
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // Valid from an hour ago, so a peer whose clock runs a little behind accepts it, until seven
  // days (604800 seconds) from now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  // This pointer belongs to the certificate: adding an entry changes the subject in place, and the
  // name must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, as it signs itself. The context has no
  // configuration database, so the extension's text must be complete in itself.
  X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
  // TLS clients that connect to an IP address match it against an IP entry in this extension, not
  // against the common name. The certificate takes a copy, so the extension is freed here.
  if (X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the fields set above; a later change would
  // make it invalid. The call returns the signature's size, or 0 on failure.
  return X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
}

// Gives 22 characters of 6 random bits each, 132 bits in all, from letters that need no quoting on
// a command line.
std::string randomToken() {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  unsigned char bytes[22];
  RAND_bytes(bytes, sizeof bytes);
  std::string token;
  // 256 is a multiple of 64, so each letter stands for exactly four byte values and none is
  // favoured. A byte of 200 gives index 8, the letter I.
  for (unsigned char b : bytes) token += alphabet[b % 64];
  return token;
}

std::string base64(const std::string& in) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. "riot:" with a 22-character token is 27 bytes: the buffer is 37 long
  // and the resize below cuts it to 36.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Shared by the HTTP handler and the WebSocket upgrade check, so a wrong token gets the same body
// on both.
constexpr const char* unauthorizedBody = R"({"errorCode":"RPC_ERROR","httpStatus":401,"message":"Unauthorized"})";

// Champion select writes positions in lower case, the lobby in upper.
std::string asciiLower(std::string text) {
  // Changes ASCII letters only and ignores the process locale; other bytes, such as those of UTF-8
  // text, pass through. "MIDDLE" becomes "middle".
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The message goes into the JSON as it stands, so it must contain nothing that needs escaping. The
// callers pass fixed texts.
std::string errorBody(int status, const std::string& message) {
  return R"({"errorCode":"RPC_ERROR","httpStatus":)" + std::to_string(status) +
         R"(,"implementationDetails":{},"message":")" + message + R"("})";
}

// Merges `patch` into `doc` as the client does: each section of the patch
// replaces the keys it names in the same section of the document.
std::string mergeSettings(const std::string& doc, const std::string& patch, bool& ok) {
  // The merge goes two levels deep. With {"GameEvents":{"a":"1","b":"2"}} and the patch
  // {"GameEvents":{"b":"3"}}, a keeps "1" and b becomes "3". A value inside a section is replaced
  // whole, even when it is an object itself.
  rapidjson::Document current, changes;
  current.Parse(doc.c_str());
  changes.Parse(patch.c_str());
  // This tells about the patch alone. If the current document is not a JSON object, it comes back
  // unchanged while ok stays true.
  ok = !changes.HasParseError() && changes.IsObject();
  if (!ok || current.HasParseError() || !current.IsObject()) return doc;
  // What is put into the current document is first copied with that document's allocator, since a
  // RapidJSON tree must not hold memory that belongs to another document.
  auto& alloc = current.GetAllocator();
  for (auto& section : changes.GetObject()) {
    rapidjson::Value name(section.name, alloc);
    auto existing = current.FindMember(section.name);
    if (existing != current.MemberEnd() && existing->value.IsObject() && section.value.IsObject()) {
      for (auto& entry : section.value.GetObject()) {
        rapidjson::Value key(entry.name, alloc);
        rapidjson::Value value(entry.value, alloc);
        auto slot = existing->value.FindMember(entry.name);
        if (slot != existing->value.MemberEnd()) {
          // RapidJSON's assignment moves: the slot takes the value over and leaves the source
          // null. AddMember below does the same with key and value.
          slot->value = value;
        } else {
          existing->value.AddMember(key, value, alloc);
        }
      }
    } else if (existing != current.MemberEnd()) {
      // One of the two sides is not an object, so there is nothing to merge key by key and the
      // patch's value replaces the old one.
      existing->value = rapidjson::Value(section.value, alloc);
    } else {
      current.AddMember(name, rapidjson::Value(section.value, alloc), alloc);
    }
  }
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  current.Accept(writer);
  return out.GetString();
}

// Lets the system choose a free loopback port by binding to port 0, reads the choice back and
// releases it so that the caller can bind it. Returns 0 when that fails.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    // The address holds the port in network byte order.
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  // Still 0 if the bind or the lookup failed, which start() treats as an error.
  return port;
}

// A stop that comes before the server thread is listening would be lost, and
// the thread would wait in accept() for ever.
bool waitUntilRunning(const httplib::Server& server) {
  // Polls up to 5000 times, a millisecond or more apart, so it gives up after roughly five
  // seconds. The result tells a running server from a timeout.
  for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server.is_running();
}

// The context's app data slot holds the address of the simulator's counter; it is null until
// start() sets it, hence the check in the callback below.
std::atomic<int>* handshakeCounter(SSL_CTX* ctx) { return static_cast<std::atomic<int>*>(SSL_CTX_get_app_data(ctx)); }

// OpenSSL calls this at many points of a connection, with a bit mask of what happened. Only the
// end of a handshake counts. Connections may run on different threads, so the counter is atomic.
void countHandshakes(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    if (auto* counter = handshakeCounter(SSL_get_SSL_CTX(ssl))) ++*counter;
  }
}

// Two mutexes are in use. stateMu_ goes with stopCv_ and guards the stop flag; mu_ guards the
// simulated state. The chatter thread takes stateMu_ first and then mu_, so code that holds mu_
// must never take stateMu_. Neither is recursive: the private helpers marked "Under mu_" expect
// the caller to hold it, while the public setters lock it themselves.
class ClientSimulatorImpl final : public ClientSimulator {
 public:
  // Members that requests read without a lock are set before the threads that read them start. On
  // false, some threads may already run; the destructor stops them.
  bool start(const Options& options) {
    options_ = options;
    token_ = options.token.empty() ? randomToken() : options.token;
    streamMode_ = options.stream;
    SetLocale(options.locale, options.localeOnCommandLine);
    // Must follow SetLocale, which fills the summary with the standard list for the language and
    // would overwrite this one.
    if (!options.championSummary.empty()) championSummary_ = options.championSummary;
    if (!makeCertificate(key_, cert_)) return false;
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    // The certificate goes in before the key, so that OpenSSL can check that the two belong
    // together. The context takes its own references, and key_ and cert_ keep theirs.
    if (!ctx_ || SSL_CTX_use_certificate(ctx_.get(), cert_.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_.get(), key_.get()) != 1) {
      return false;
    }
    // Stores the address of a member, so this object must stay where it is for as long as the
    // context is used. Both lines come before the front starts, so that the first handshake is
    // counted too.
    SSL_CTX_set_app_data(ctx_.get(), &handshakes_);
    SSL_CTX_set_info_callback(ctx_.get(), countHandshakes);
    // httplib ends a kept connection after this many requests. The high number keeps a long poll
    // on one connection, so that it does not add handshakes of its own.
    server_.set_keep_alive_max_count(100000);
    server_.set_tcp_nodelay(true);  // no 40 ms stall per answer from Nagle and delayed ACKs
    server_.set_keep_alive_timeout(options.keepAliveSeconds);
    // Both waits count from now. With 2000 ms of refusing and 3000 ms of not being ready, nothing
    // listens for two seconds, and then requests get 404 until the fifth.
    readyAt_ = std::chrono::steady_clock::now() + options.refuseFor + options.notReadyFor;
    inputSettings_ = DefaultInputSettings();

    // Routes rather than a pre-routing hook, so that bodies are read in full.
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // The pattern matches any path, so that unknown ones are also recorded and answered by
    // handle() rather than by httplib.
    server_.Get(".*", handler);
    server_.Patch(".*", handler);
    server_.Put(".*", handler);
    server_.Post(".*", handler);
    server_.Delete(".*", handler);
    // The API's own server, behind the front that ends TLS.
    const int backendPort = server_.bind_to_any_port("127.0.0.1");
    if (backendPort <= 0) return false;
    // The port is already bound, so its number is known before this thread runs. listen_after_bind
    // returns only once the server stops.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    if (!waitUntilRunning(server_)) return false;

    // 0 in the options means any free port. This is the port clients see, not the backend's.
    port_ = options.port != 0 ? options.port : freePort();
    if (port_ == 0) return false;
    FrontHandlers handlers{
        .vetUpgrade = [this](const std::string& head) { return vetUpgrade(head); },
        .opened =
            [this](const std::shared_ptr<WsPeer>& peer) {
              std::lock_guard<std::mutex> lock(mu_);
              // Creates an empty topic set: the stream counts as connected but gets no events
              // until it subscribes.
              streams_[peer];
            },
        .message = [this](const std::shared_ptr<WsPeer>& peer, const std::string& text) { onMessage(peer, text); },
        .closed =
            [this](const std::shared_ptr<WsPeer>& peer) {
              std::lock_guard<std::mutex> lock(mu_);
              streams_.erase(peer);
            },
    };
    // As the real client, champion select's session changes all the time
    // (allies hover champions, the timer moves): an event four times a
    // second, none of them about the player.
    chatterThread_ = std::thread([this] {
      // The lock is released while the condition variable waits and held again while the body
      // runs, so Stop() can set its flag between two ticks.
      std::unique_lock<std::mutex> lock(stateMu_);
      // True once stopping_ is set, which ends the loop without waiting out the interval; false at
      // each 250 ms timeout, which runs the body.
      while (!stopCv_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stopping_; })) {
        std::lock_guard<std::mutex> state(mu_);
        if (phase_ != "ChampSelect") continue;
        // Goes 0, 22, 51 and back to 0, a round of about 750 ms, so each event built from the
        // simulated state differs from the one before.
        allyHover_ = allyHover_ == 0 ? 22 : allyHover_ == 22 ? 51 : 0;
        emit(champSelectTopic, "Update", "/lol-champ-select/v1/session", champSelectDocument());
      }
    });
    // Without a delay the front starts on this thread, so a port that cannot be bound makes
    // start() fail. With a delay, start() has returned true long before the bind is tried.
    if (options.refuseFor.count() == 0) {
      front_ = Front::Start(ctx_.get(), port_, backendPort, std::move(handlers));
      return front_ != nullptr;
    }
    // Like the client just after it starts: its command line (and so the
    // port) is there, but nothing listens yet.
    frontThread_ = std::thread([this, wait = options.refuseFor, backendPort, handlers = std::move(handlers)] {
      std::unique_lock<std::mutex> lock(stateMu_);
      // A stop during the refusing time ends the wait at once, and the front is never started.
      if (stopCv_.wait_for(lock, wait, [this] { return stopping_; })) return;
      // Written on this thread without mu_. Stop() joins the thread before it reads front_, which
      // makes the value visible there.
      front_ = Front::Start(ctx_.get(), port_, backendPort, handlers);
    });
    return true;
  }

  // Stop() may have run already. The joins are then skipped, but front_ is still set, so its
  // Stop() is called a second time and has to allow that.
  ~ClientSimulatorImpl() override { Stop(); }

  // The port and the token are set in start() and do not change afterwards, so they are read
  // without mu_.
  int Port() const override { return port_; }
  const std::string& Token() const override { return token_; }
  // Rebuilds the champion list too, so a caller with a list of its own has to put it back
  // afterwards, as start() and Reset() do. No event is sent.
  void SetLocale(const std::string& locale, bool onCommandLine) override {
    std::lock_guard<std::mutex> lock(mu_);
    locale_ = locale;
    localeOnCommandLine_ = onCommandLine;
    championSummary_ = ChampionSummary(locale);
  }

  std::string CommandLine() const override {
    std::lock_guard<std::mutex> lock(mu_);
    // The Riot client's port and token come first and hold other values. A search for "app-port="
    // without the leading dashes finds 1, and one for "auth-token=" finds "not-this-one". The
    // program's path contains spaces as well.
    return "/Applications/League of Legends.app/Contents/LoL/League of Legends.app/Contents/MacOS/LeagueClientUx "
           "--riotclient-auth-token=not-this-one --riotclient-app-port=1 --app-port=" +
           std::to_string(port_) + " --remoting-auth-token=" + token_ +
           " --respawn-command=LeagueClient --app-pid=4242 --log-dir=LeagueClient" +
           (localeOnCommandLine_ ? " --locale=" + locale_ : std::string());
  }

  // Compares the old phase with the new one and sends events only for what changed, so setting the
  // same phase twice sends nothing. The state is brought up to date first, because the events
  // carry documents built from it.
  void SetPhase(std::optional<std::string> phase) override {
    std::lock_guard<std::mutex> lock(mu_);
    // An absent phase compares unequal to any text, so "no session" needs no case of its own. Both
    // this and the next value must be taken before phase_ is overwritten.
    const bool wasSelecting = phase_ == "ChampSelect";
    const bool changed = phase != phase_;
    phase_ = std::move(phase);
    const bool selecting = phase_ == "ChampSelect";
    // A champion select after a game leads to another; a client started
    // again in a game (a new simulator) tells the same game.
    if (selecting && !wasSelecting) hover_ = 0;
    if (selecting && !wasSelecting && gamePlayed_) {
      // From the first id, 6021453312, a champion select after a game moves on to 6021453313.
      // Leaving champion select for the lobby and coming back keeps the id, as no game was played
      // between.
      ++gameId_;
      gamePlayed_ = false;
    }
    // Once set, this stays true until the next champion select. Any phase not named here counts as
    // part of a game, from GameStart to EndOfGame.
    gamePlayed_ |= phase_ && *phase_ != "None" && *phase_ != "Lobby" && *phase_ != "Matchmaking" &&
                   *phase_ != "ReadyCheck" && !selecting;
    if (changed) {
      // session() dereferences the phase, so it is called only when there is one. Without a phase
      // the event is a Delete with null as its data.
      emit(sessionTopic, phase_ ? "Update" : "Delete", "/lol-gameflow/v1/session", phase_ ? session() : "null");
    }
    if (selecting != wasSelecting) {
      // Entering champion select creates its session and leaving deletes it. Subscribers to both
      // topics get the gameflow event first.
      emit(champSelectTopic, selecting ? "Create" : "Delete", "/lol-champ-select/v1/session",
           selecting ? champSelectDocument() : "null");
    }
  }
  // Sends no event; the id shows in the next document that is built. ApplyStep therefore calls
  // this before SetPhase.
  void SetGameId(int64_t id) override {
    std::lock_guard<std::mutex> lock(mu_);
    gameId_ = id;
  }
  // 0 means nothing is locked in and puts champion select back into its picking phase. The hover
  // is kept, so a lock after a hover shows both.
  void SetLockedChampion(int64_t champion) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Also true when the champion is the same but was given by the queue, because the session then
    // takes another form.
    const bool changed = champion != champion_ || givenOnly_;
    champion_ = champion;
    givenOnly_ = false;
    if (changed && phase_ == "ChampSelect") {
      emit(champSelectTopic, "Update", "/lol-champ-select/v1/session", champSelectDocument());
    }
  }
  // Sends no event: the lobby is seen only by asking for it.
  void SetLobby(int64_t queueId, std::vector<LobbyPick> picks) override {
    std::lock_guard<std::mutex> lock(mu_);
    queueId_ = queueId;
    lobbyPicks_ = std::move(picks);
  }
  // For queues that pick in the lobby. The session then takes its "given" form, and the
  // current-champion answer stays 0 although a champion is set.
  void SetGivenChampion(int64_t champion, std::string position) override {
    std::lock_guard<std::mutex> lock(mu_);
    const bool changed = champion != champion_ || !givenOnly_;
    champion_ = champion;
    hover_ = 0;
    givenOnly_ = true;
    givenPosition_ = std::move(position);
    if (changed && phase_ == "ChampSelect") {
      emit(champSelectTopic, "Update", "/lol-champ-select/v1/session", champSelectDocument());
    }
  }
  // Puts a recorded session in place of the built one; nullopt goes back to the built one without
  // an event. Once set, the text is served as it stands, whatever the other setters say.
  void SetChampSelectSession(std::optional<std::string> session) override {
    std::lock_guard<std::mutex> lock(mu_);
    // Read before the move below: the first recorded session is announced as created, a later one
    // as updated.
    const bool created = !replayed_ && session;
    replayed_ = std::move(session);
    // Worked out once here, so that current-champion requests need not parse the session each
    // time.
    replayedLocked_ = replayed_ ? lockedIn(*replayed_) : 0;
    if (replayed_ && phase_ == "ChampSelect") {
      emit(champSelectTopic, created ? "Create" : "Update", "/lol-champ-select/v1/session", *replayed_);
    }
  }
  // Hovering also takes back a lock or a given champion, so champion select returns to its picking
  // phase. To end up locked in, set the hover first and the champion after it.
  void SetHover(int64_t champion) override {
    std::lock_guard<std::mutex> lock(mu_);
    const bool changed = champion != hover_ || champion_ != 0;
    hover_ = champion;
    champion_ = 0;
    givenOnly_ = false;
    if (changed && phase_ == "ChampSelect") {
      emit(champSelectTopic, "Update", "/lol-champ-select/v1/session", champSelectDocument());
    }
  }
  // Takes the document without checking it. If it is not a JSON object, later merges leave it as
  // it is.
  void SetInputSettings(std::string document) override {
    std::lock_guard<std::mutex> lock(mu_);
    inputSettings_ = std::move(document);
  }
  std::string InputSettings() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return inputSettings_;
  }
  // Plays a key change made by the player: it builds a one-entry patch and merges it as a PATCH
  // from outside would be, but records no request. The writer escapes quotes and control
  // characters in the names.
  void SetGameEvent(const std::string& event, const std::string& binding) override {
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> w(text);
    w.StartObject();
    w.Key("GameEvents");
    w.StartObject();
    w.Key(event.c_str());
    w.String(binding.c_str());
    w.EndObject();
    w.EndObject();
    std::lock_guard<std::mutex> lock(mu_);
    bool ok = false;
    inputSettings_ = mergeSettings(inputSettings_, text.GetString(), ok);
  }
  void SetFault(const std::string& method, const std::string& path, Fault fault, int times) override {
    std::lock_guard<std::mutex> lock(mu_);
    // The path comes without its leading slash, so the key reads "GET /lol-gameflow/v1/session",
    // just as handle() builds it. A second fault for the same key replaces the first.
    faults_[method + " /" + path] = {std::move(fault), times};
  }
  void ClearFaults() override {
    std::lock_guard<std::mutex> lock(mu_);
    faults_.clear();
  }
  // The argument is an index into the log. A poller adds the number it got to its index to carry
  // on; at or past the end it gets nothing.
  std::vector<RecordedRequest> RequestsSince(size_t first) const override {
    std::lock_guard<std::mutex> lock(mu_);
    if (first >= requests_.size()) return {};
    return std::vector<RecordedRequest>(requests_.begin() + static_cast<std::ptrdiff_t>(first), requests_.end());
  }
  void ClearRequests() override {
    std::lock_guard<std::mutex> lock(mu_);
    // Indexes start again at 0, so a poller has to start again as well.
    requests_.clear();
  }
  int Handshakes() const override { return handshakes_.load(); }

  // Goes back to the start options and the built-in state. Connections stay open and keep their
  // topics unless the starting stream mode is off. The handshake count also goes on.
  void Reset() override {
    // These three lock mu_ themselves, so they must run before the lock below is taken.
    // Subscribers still hear of the session's end, under the stream mode set until then.
    SetPhase(std::nullopt);
    SetStreamMode(options_.stream);
    SetLocale(options_.locale, options_.localeOnCommandLine);
    std::lock_guard<std::mutex> lock(mu_);
    // SetLocale above has just put the standard list here.
    if (!options_.championSummary.empty()) championSummary_ = options_.championSummary;
    champion_ = hover_ = allyHover_ = replayedLocked_ = 0;
    givenOnly_ = gamePlayed_ = false;
    replayed_.reset();
    givenPosition_.clear();
    queueId_ = 420;
    lobbyPicks_.clear();
    gameId_ = firstGameId;
    inputSettings_ = DefaultInputSettings();
    faults_.clear();
    requests_.clear();
  }

  // off cuts the open streams and makes vetUpgrade refuse new ones. stalled keeps connections and
  // subscriptions working but sends no events, as a silent stream would.
  void SetStreamMode(StreamMode mode) override {
    std::lock_guard<std::mutex> lock(mu_);
    streamMode_ = mode;
    if (mode == StreamMode::off) {
      // mu_ is held here and the closed handler takes it and erases from this map, so Cut() must
      // not run that handler on the calling thread.
      for (const auto& [peer, topics] : streams_) peer->Cut();
    }
  }
  void DropStreams() override {
    std::lock_guard<std::mutex> lock(mu_);
    // The mode stays as it was, so a client may connect again at once.
    for (const auto& [peer, topics] : streams_) peer->Cut();
  }
  int Subscribed() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count_if(streams_.begin(), streams_.end(), [](const auto& entry) {
      // A stream counts once it has both topics; with one of them it is still halfway through
      // subscribing.
      return entry.second.contains(sessionTopic) && entry.second.contains(champSelectTopic);
    }));
  }

  void Stop() override {
    {
      // The flag changes under the lock that the waiting threads check it with. Otherwise a
      // notification could fall between a thread's check and its sleep, and be lost.
      std::lock_guard<std::mutex> lock(stateMu_);
      stopping_ = true;
    }
    stopCv_.notify_all();
    // Joined first, because this thread may be about to set front_. After the join it is known
    // whether there is a front to stop.
    if (frontThread_.joinable()) frontThread_.join();
    if (chatterThread_.joinable()) chatterThread_.join();
    if (front_) front_->Stop();  // every connection, before the server they are passed to
    if (thread_.joinable()) {
      waitUntilRunning(server_);
      server_.stop();
      thread_.join();
    }
  }

 private:
  // A topic is the event's path with its slashes turned into underscores: /lol-gameflow/v1/session
  // ends in lol-gameflow_v1_session. Subscriptions are compared with it as exact text.
  static constexpr const char* sessionTopic = "OnJsonApiEvent_lol-gameflow_v1_session";
  static constexpr const char* champSelectTopic = "OnJsonApiEvent_lol-champ-select_v1_session";

  // The gameflow session now, as the real client: no game's id in champion
  // select. Under mu_.
  std::string session() const {
    // phase_ must hold a value here; the callers check that first.
    return SessionDocument(*phase_, champion_, playerPuuid, true, phase_ == "ChampSelect" ? 0 : gameId_);
  }
  // The champion-select session as a real client of 2025 writes it: the
  // player in the middle cell of their team, their ban done, their pick
  // hovered or locked in, an ally's hover around them. Under mu_.
  std::string champSelectDocument() const {
    // A recorded session wins over the hover, the lock and the given champion.
    if (replayed_) return *replayed_;
    SelectState state;
    state.puuid = playerPuuid;
    state.gameId = gameId_;
    if (givenOnly_) {
      // A second-long champion select of a queue whose lobby picked.
      state.kind = SelectKind::given;
      state.phase = "GAME_STARTING";
      state.cell = 0;
      state.locked = champion_;
      state.position = asciiLower(givenPosition_);
      return ChampSelectSession(state);
    }
    // A locked champion moves the session on to its last phase; until then it stays in picking,
    // with or without a hover.
    state.phase = champion_ != 0 ? "FINALIZATION" : "BAN_PICK";
    state.ban = 55;
    state.banDone = true;
    state.intent = hover_;
    state.turn = hover_ != 0;
    state.locked = champion_;
    state.allyIntent = allyHover_;
    state.position = "middle";
    return ChampSelectSession(state);
  }

  // The champion a real session shows locked in: the player's completed
  // pick, or their cell's champion when no pick action is theirs.
  static int64_t lockedIn(const std::string& session) {
    // For a player in cell 2 with a pick of champion 103, this gives 103 once the pick is
    // completed and 0 before. With no pick action of theirs, it gives the champion in their cell.
    // Text that cannot be used gives 0.
    rapidjson::Document doc;
    doc.Parse(session.c_str(), session.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("localPlayerCellId") ||
        !doc["localPlayerCellId"].IsInt64()) {
      return 0;
    }
    const int64_t me = doc["localPlayerCellId"].GetInt64();
    const auto number = [](const rapidjson::Value& v, const char* key) {
      return v.IsObject() && v.HasMember(key) && v[key].IsInt64() ? v[key].GetInt64() : 0;
    };
    // Keeps apart "their pick is still open", which must give 0, and "no pick is theirs", which
    // falls back on the team list.
    bool hasPick = false;
    if (doc.HasMember("actions") && doc["actions"].IsArray()) {
      // The actions are an array of turns, each an array of actions that take place together.
      for (const auto& turn : doc["actions"].GetArray()) {
        if (!turn.IsArray()) continue;
        for (const auto& a : turn.GetArray()) {
          if (number(a, "actorCellId") != me || !a.HasMember("type") || !a["type"].IsString() ||
              std::string(a["type"].GetString()) != "pick") {
            continue;
          }
          hasPick = true;
          if (a.HasMember("completed") && a["completed"].IsBool() && a["completed"].GetBool()) {
            return number(a, "championId");
          }
        }
      }
    }
    if (hasPick || !doc.HasMember("myTeam") || !doc["myTeam"].IsArray()) return 0;
    for (const auto& cell : doc["myTeam"].GetArray()) {
      if (number(cell, "cellId") == me) return number(cell, "championId");
    }
    return 0;
  }

  // The lobby, as the client's: the player's picks in their slots, each
  // with its skin, runes (a JSON text) and summoner spells. Under mu_.
  std::string lobbyDocument() const {
    std::string slots;
    for (const auto& pick : lobbyPicks_) {
      if (!slots.empty()) slots += ",";
      // The runes are JSON inside a JSON string, hence the escaped quotes. The skin is the
      // champion's base one: champion 103 gets skin 103000.
      slots += R"({"championId":)" + std::to_string(pick.champion) +
               R"(,"perks":"{\"perkIds\":[8112,8139,8138,8135,8226,8210,5008,5008,5001],\"perkStyle\":8100,)"
               R"(\"perkSubStyle\":8200}","positionPreference":")" +
               pick.position + R"(","skinId":)" + std::to_string(pick.champion * 1000) + R"(,"spell1":4,"spell2":14})";
    }
    // Picks in the lobby switch the view from the position selector to the slots; an empty list
    // does the opposite.
    const bool picks = !lobbyPicks_.empty();
    return R"({"canStartActivity":true,"gameConfig":{"gameMode":")" +
           std::string(queueId_ == 480 ? "SWIFTPLAY" : "CLASSIC") +
           R"(","isCustom":false,"mapId":11,)"
           R"("maxLobbySize":5,"queueId":)" +
           std::to_string(queueId_) + R"(,"showPositionSelector":)" + (picks ? "false" : "true") +
           R"(,"showQuickPlaySlotSelection":)" + (picks ? "true" : "false") +
           R"(},"localMember":{"isLeader":true,"playerSlots":[)" + slots + R"(],"puuid":")" + std::string(playerPuuid) +
           R"(","summonerId":1000001},"partyId":"a6c1d2e0-1b2c-4d5e-8f90-123456789abc"})";
  }

  // Sends an event to the streams subscribed to its topic. Under mu_, so
  // that events leave in the order of the changes.
  void emit(const char* topic, const char* kind, const char* uri, const std::string& data) {
    // Events in these two modes are dropped, not kept: a stream that works again later gets only
    // new changes and must ask for the present state itself.
    if (streamMode_ == StreamMode::off || streamMode_ == StreamMode::stalled) return;
    // The data goes in as raw JSON, so callers pass a whole document or the word null. The result
    // looks like [8,"topic",{"data":...,"eventType":"Update","uri":"..."}].
    const std::string event = std::string(R"([8,")") + topic + R"(",{"data":)" + data + R"(,"eventType":")" + kind +
                              R"(","uri":")" + uri + R"("}])";
    for (const auto& [peer, topics] : streams_) {
      if (!topics.contains(topic)) continue;
      // A false result needs no handling, since the closed handler takes the stream out of the
      // map. mu_ is held during the call, which only queues the text.
      peer->SendText(event);
      if (streamMode_ == StreamMode::twice) peer->SendText(event);
    }
  }

  std::string vetUpgrade(const std::string& head) {
    std::lock_guard<std::mutex> lock(mu_);
    auto refuse = [](int status, const char* reason, const std::string& body) {
      // The front sends this text as it is, so it must be a whole HTTP answer with the exact body
      // length.
      return "HTTP/1.1 " + std::to_string(status) + " " + reason +
             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Checked before the token, so with the stream off even a client with the right token gets
    // 404.
    if (streamMode_ == StreamMode::off) return refuse(404, "Not Found", errorBody(404, "Invalid URI format"));
    // HeaderValue wants the name in lower case. The user is the fixed name "riot" and the password
    // is the token.
    if (HeaderValue(head, "authorization") != "Basic " + base64("riot:" + token_)) {
      return refuse(401, "Unauthorized", unauthorizedBody);
    }
    return "";
  }

  // A WAMP message from a stream: [5, topic] subscribes, [6, topic] ends one.
  void onMessage(const std::shared_ptr<WsPeer>& peer, const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    // Anything but an array that starts with a number and a text is ignored without an answer.
    if (doc.HasParseError() || !doc.IsArray() || doc.Size() < 2 || !doc[0].IsInt() || !doc[1].IsString()) return;
    std::lock_guard<std::mutex> lock(mu_);
    auto& topics = streams_[peer];
    if (doc[0].GetInt() == 5) topics.insert(doc[1].GetString());
    if (doc[0].GetInt() == 6) topics.erase(doc[1].GetString());
  }

  // The order matters: the request is recorded, a fault is picked, the token is checked, the fault
  // is played, and then come the not-ready time and the real answer. So refused requests are in
  // the log as well, and faults also work before the client is ready.
  void handle(const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault;
    {
      // A short lock of its own: a hanging fault sleeps further down, and doing so under mu_ would
      // block the other requests and the setters.
      std::lock_guard<std::mutex> lock(mu_);
      RecordedRequest rec{req.method, req.path, {}, req.body};
      for (const auto& [name, value] : req.headers) {
        // httplib adds the peer's address as a header of its own.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
          rec.headers.emplace(name, value);
        }
      }
      requests_.push_back(std::move(rec));
      if (auto it = faults_.find(req.method + " " + req.path); it != faults_.end()) {
        // Copied out, because the next line may erase the entry. This comes before the token
        // check, so a request with a wrong token uses up one of the fault's times too.
        fault = it->second.first;
        // With 2 times, the first request leaves 1 and the second erases the fault, so the third
        // gets the normal answer. 0 or a negative number is never counted down and lasts until it
        // is cleared.
        if (it->second.second > 0 && --it->second.second == 0) faults_.erase(it);
      }
    }
    if (req.get_header_value("Authorization") != "Basic " + base64("riot:" + token_)) {
      res.status = 401;
      res.set_content(unauthorizedBody, "application/json");
      return;
    }
    if (fault) {
      switch (fault->kind) {
        case Fault::Kind::status:
          res.status = fault->status;
          if (!fault->body.empty()) res.set_content(fault->body, "application/json");
          return;
        // After the wait the request goes on to its normal answer, so this is a slow answer and
        // not a lost one.
        case Fault::Kind::hang: std::this_thread::sleep_for(fault->hang); break;
        case Fault::Kind::closeMidBody:
          // Announces 4096 bytes, sends the 12 of an unfinished JSON text and gives up, so the
          // reader sees the connection end inside the body.
          res.set_content_provider(4096, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write(R"({"phase":"Lo)", 12);
            return false;  // drop the connection with the body unfinished
          });
          return;
      }
    }
    if (std::chrono::steady_clock::now() < readyAt_) {
      res.status = 404;
      res.set_content(errorBody(404, "Resource not found."), "application/json");
      return;
    }
    // Held until the answer is complete, so that a document never mixes the state before and after
    // a change.
    std::lock_guard<std::mutex> lock(mu_);
    if (req.path == "/lol-gameflow/v1/session" && req.method == "GET") {
      if (!phase_) {
        res.status = 404;
        res.set_content(errorBody(404, "No gameflow session exists."), "application/json");
      } else {
        res.set_content(session(), "application/json");
      }
    } else if (req.path == "/lol-champ-select/v1/current-champion" && req.method == "GET") {
      // A recorded session gives the champion found in it. A champion given by the queue shows as
      // 0 here and appears only in the session.
      res.set_content(std::to_string(replayed_ ? replayedLocked_ : givenOnly_ ? 0 : champion_), "application/json");
    } else if (req.path == "/lol-lobby/v2/lobby" && req.method == "GET") {
      // The lobby lives on through the queue and champion select; from the game on, and with no
      // session, there is none.
      if (phase_ != "Lobby" && phase_ != "Matchmaking" && phase_ != "ReadyCheck" && phase_ != "ChampSelect") {
        res.status = 404;
        res.set_content(errorBody(404, "LOBBY_NOT_FOUND"), "application/json");
      } else {
        res.set_content(lobbyDocument(), "application/json");
      }
    } else if (req.path == "/lol-champ-select/v1/session" && req.method == "GET") {
      if (phase_ != "ChampSelect") {
        res.status = 404;
        res.set_content(NoActiveDelegateBody(), "application/json");
      } else {
        res.set_content(champSelectDocument(), "application/json");
      }
    } else if (req.path == "/lol-summoner/v1/current-summoner" && req.method == "GET") {
      // The puuid is the one the session documents use, so a client can find its own player in
      // them.
      res.set_content(std::string(R"({"accountId":2000001,"displayName":"Player1","gameName":"Player1",)"
                                  R"("profileIconId":29,"puuid":")") +
                          std::string(playerPuuid) + R"(","summonerId":1000001,"summonerLevel":30})",
                      "application/json");
    } else if (req.path == "/riotclient/region-locale" && req.method == "GET") {
      res.set_content(R"({"locale":")" + locale_ + R"(","region":"NA","webLanguage":"en","webRegion":"na"})",
                      "application/json");
    } else if (req.path == "/lol-game-data/assets/v1/champion-summary.json" && req.method == "GET") {
      res.set_content(championSummary_, "application/json");
    } else if (req.path == "/lol-game-settings/v1/input-settings" && req.method == "GET") {
      res.set_content(inputSettings_, "application/json");
    } else if (req.path == "/lol-game-settings/v1/input-settings" && req.method == "PATCH") {
      bool ok = false;
      // Merged into a separate text first, so a refused patch leaves the settings as they were.
      // The answer is the full document after the merge.
      std::string merged = mergeSettings(inputSettings_, req.body, ok);
      if (!ok) {
        res.status = 400;
        res.set_content(errorBody(400, "Invalid request body"), "application/json");
      } else {
        inputSettings_ = std::move(merged);
        res.set_content(inputSettings_, "application/json");
      }
    } else {
      // Known paths asked with another method end here too.
      res.status = 404;
      res.set_content(errorBody(404, "Invalid URI format"), "application/json");
    }
  }

  struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  };
  Key key_;
  Cert cert_;
  // Declared before front_ and so destroyed after it, as the front needs the context for its whole
  // life.
  std::unique_ptr<SSL_CTX, CtxFree> ctx_;
  httplib::Server server_;  // plain, behind the front
  std::thread thread_;
  std::unique_ptr<Front> front_;
  std::thread frontThread_;  // the delayed start of the front
  std::thread chatterThread_;
  int port_ = 0;
  std::string token_;
  std::string locale_;               // guarded by mu_
  bool localeOnCommandLine_ = true;  // guarded by mu_
  std::string championSummary_;      // guarded by mu_
  // The TLS context holds this member's address and handshakes add to it from their own threads.
  std::atomic<int> handshakes_{0};
  std::chrono::steady_clock::time_point readyAt_;
  std::mutex stateMu_;
  std::condition_variable stopCv_;
  bool stopping_ = false;  // guarded by stateMu_

  mutable std::mutex mu_;
  std::optional<std::string> phase_;     // guarded by mu_
  int64_t champion_ = 0;                 // guarded by mu_
  int64_t hover_ = 0;                    // guarded by mu_
  bool givenOnly_ = false;               // guarded by mu_: champion_ is the one a lobby-pick queue gave
  std::optional<std::string> replayed_;  // guarded by mu_: a real session in place of the built one
  int64_t replayedLocked_ = 0;           // guarded by mu_
  std::string givenPosition_;            // guarded by mu_
  int64_t queueId_ = 420;                // guarded by mu_
  std::vector<LobbyPick> lobbyPicks_;    // guarded by mu_
  static constexpr int64_t firstGameId = 6021453312;
  Options options_;               // constant after start
  int64_t gameId_ = firstGameId;  // guarded by mu_
  bool gamePlayed_ = false;       // guarded by mu_: a game phase came since the last champion select
  int64_t allyHover_ = 0;         // guarded by mu_
  std::string inputSettings_;     // guarded by mu_
  // The key is the method and path, as in "GET /lol-gameflow/v1/session". The number is how many
  // answers are left; 0 or less means no limit.
  std::map<std::string, std::pair<Fault, int>> faults_;               // guarded by mu_
  // Grows until ClearRequests or Reset, and positions in it are what RequestsSince takes.
  std::vector<RecordedRequest> requests_;                             // guarded by mu_
  StreamMode streamMode_ = StreamMode::on;                            // guarded by mu_
  std::map<std::shared_ptr<WsPeer>, std::set<std::string>> streams_;  // guarded by mu_: the topics of each
};

// Serves the version list and the champion lists over plain HTTP. The two texts are set before the
// server runs and then only read, so mu_ guards just the log of paths and the list of failures.
class StaticDataServerImpl final : public StaticDataServer {
 public:
  bool start(std::string versions, std::string champions) {
    versions_ = std::move(versions);
    champions_ = std::move(champions);
    server_.Get("/api/versions.json", [this](const httplib::Request& req, httplib::Response& res) {
      if (!record(req, res)) res.set_content(versions_, "application/json");
    });
    // The pattern takes the version and the language from the path. For
    // /cdn/15.15.1/data/en_US/champion.json the second match is "en_US"; the first is not looked
    // at, so any version gets the same list.
    server_.Get(R"(/cdn/([^/]+)/data/([A-Za-z_]+)/champion\.json)", [this](const httplib::Request& req,
                                                                           httplib::Response& res) {
      if (record(req, res)) return;
      if (req.matches[2] == "en_US") {
        res.set_content(champions_, "application/json");
      } else if (auto list = LocalChampionList(req.matches[2].str())) {
        res.set_content(*list, "application/json");
      } else {
        // A language without a list gets 403 and an XML error, so a caller must not count on 404
        // or on JSON here.
        res.status = 403;
        res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>AccessDenied</Code></Error>",
                        "application/xml");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return waitUntilRunning(server_);
  }
  ~StaticDataServerImpl() override { Stop(); }
  int Port() const override { return port_; }
  std::string BaseURL() const override { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::vector<std::string> Paths() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return paths_;
  }
  // Failures add up and last as long as the server. The first one added whose prefix matches wins,
  // so a narrow prefix has to be added before a wider one such as "/cdn/".
  void FailPaths(std::string pathPrefix, int status, std::string body) override {
    std::lock_guard<std::mutex> lock(mu_);
    failures_.push_back({std::move(pathPrefix), status, std::move(body)});
  }
  void Stop() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Records the request; true when a failure answered it.
  bool record(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard<std::mutex> lock(mu_);
    // Logged before the failures are looked at, so the log shows failed requests too. Paths that
    // match neither route never get here.
    paths_.push_back(req.path);
    for (const auto& f : failures_) {
      if (req.path.starts_with(f.pathPrefix)) {
        res.status = f.status;
        res.set_content(f.body, "application/json");
        return true;
      }
    }
    return false;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string versions_, champions_;
  mutable std::mutex mu_;
  struct Failure {
    std::string pathPrefix;
    int status;
    std::string body;
  };
  std::vector<std::string> paths_;  // guarded by mu_
  std::vector<Failure> failures_;   // guarded by mu_
};

}  // namespace

std::optional<ClientSimulator::StreamMode> StreamModeFromName(std::string_view name) {
  using Mode = ClientSimulator::StreamMode;
  // The names must match exactly, in lower case. "drop" is not among them: it is a single act and
  // not a mode, and callers check for it themselves.
  for (auto [text, mode] : {std::pair{"on", Mode::on}, std::pair{"off", Mode::off}, std::pair{"stalled", Mode::stalled},
                            std::pair{"twice", Mode::twice}}) {
    if (name == text) return mode;
  }
  return std::nullopt;
}

std::unique_ptr<ClientSimulator> ClientSimulator::Start(const Options& options) {
  // Lives on the heap and is never moved, since its threads, its handlers and the TLS context hold
  // its address. When start fails, the destructor ends what was already running.
  auto sim = std::make_unique<ClientSimulatorImpl>();
  if (!sim->start(options)) return nullptr;
  return sim;
}

std::unique_ptr<StaticDataServer> StaticDataServer::Start(std::optional<std::string> versions,
                                                          std::optional<std::string> champions) {
  auto server = std::make_unique<StaticDataServerImpl>();
  // A missing text gets the built-in one. A given text is served as it is, without being parsed,
  // so a test can serve broken data.
  if (!server->start(versions.value_or(R"(["15.15.1","15.14.1","15.13.1"])"),
                     champions.value_or(DefaultChampionList()))) {
    return nullptr;
  }
  return server;
}

}  // namespace simulator

namespace simulator {

namespace {

// {"method", "path", "kind", "status", "body", "hangMs", "times"}: the first
// two are needed, the others have Fault's defaults.
std::optional<StepFault> FaultFromJson(const rapidjson::Value& v) {
  if (!v.IsObject() || !v.HasMember("method") || !v["method"].IsString() || !v.HasMember("path") ||
      !v["path"].IsString()) {
    return std::nullopt;
  }
  // -1 makes the fault answer every matching request unless "times" says otherwise. An optional
  // field of the wrong type is ignored and keeps its default.
  StepFault f{v["method"].GetString(), v["path"].GetString(), {}, -1};
  if (v.HasMember("kind") && v["kind"].IsString()) f.fault.kind = FaultKindFromName(v["kind"].GetString());
  if (v.HasMember("status") && v["status"].IsInt()) f.fault.status = v["status"].GetInt();
  if (v.HasMember("body") && v["body"].IsString()) f.fault.body = v["body"].GetString();
  if (v.HasMember("hangMs") && v["hangMs"].IsInt64()) f.fault.hang = std::chrono::milliseconds(v["hangMs"].GetInt64());
  if (v.HasMember("times") && v["times"].IsInt()) f.times = v["times"].GetInt();
  return f;
}

}  // namespace

std::optional<std::vector<ScenarioStep>> ParseScenario(const std::string& nameOrJson) {
  // Text that is none of these names is read as JSON, so a misspelt name ends as a parse error.
  // "lobby" is not known here; the command line turns it into JSON itself.
  const std::string& text = nameOrJson == "game"        ? RealGameScenario()
                            : nameOrJson == "reconnect" ? ReconnectScenario()
                            : nameOrJson == "errors"    ? ErrorsScenario()
                                                        : nameOrJson;
  rapidjson::Document doc;
  doc.Parse(text.c_str());
  if (doc.HasParseError() || !doc.IsArray()) return std::nullopt;
  std::vector<ScenarioStep> steps;
  for (const auto& s : doc.GetArray()) {
    if (!s.IsObject()) return std::nullopt;
    ScenarioStep step;
    // A missing phase counts like null: {"seconds": 5} ends the session for five seconds rather
    // than keeping the phase before it.
    if (s.HasMember("phase") && s["phase"].IsString()) step.phase = s["phase"].GetString();
    if (s.HasMember("champion") && s["champion"].IsInt64()) step.champion = s["champion"].GetInt64();
    if (s.HasMember("hover") && s["hover"].IsInt64()) step.hover = s["hover"].GetInt64();
    if (s.HasMember("game") && s["game"].IsInt64()) step.game = s["game"].GetInt64();
    if (s.HasMember("bindings") && s["bindings"].IsObject()) {
      for (const auto& b : s["bindings"].GetObject()) {
        if (b.value.IsString()) step.bindings.emplace_back(b.name.GetString(), b.value.GetString());
      }
    }
    if (s.HasMember("faults") && s["faults"].IsArray()) {
      // Makes an empty list differ from no list: "faults": [] clears the present faults, while
      // leaving the key out keeps them.
      step.faults.emplace();
      for (const auto& f : s["faults"].GetArray()) {
        auto fault = FaultFromJson(f);
        // One bad fault rejects the whole scenario, before any step has been played.
        if (!fault) return std::nullopt;
        step.faults->push_back(std::move(*fault));
      }
    }
    if (s.HasMember("stream")) {
      if (!s["stream"].IsString()) return std::nullopt;
      step.stream = s["stream"].GetString();
      // Unknown names stop here, so ApplyStep can dereference the mode without checking it.
      if (*step.stream != "drop" && !StreamModeFromName(*step.stream)) return std::nullopt;
    }
    if (s.HasMember("seconds") && s["seconds"].IsNumber()) step.seconds = s["seconds"].GetDouble();
    steps.push_back(std::move(step));
  }
  return steps;
}

std::string ApplyStep(ClientSimulator& client, const ScenarioStep& step) {
  // The order counts. The id comes before the phase, so that the phase's event carries it. The
  // phase comes before the hover, because entering champion select clears the hover. The hover
  // comes before the champion, because hovering takes back a lock.
  if (step.game) client.SetGameId(*step.game);
  client.SetPhase(step.phase);
  std::string note = "step: phase " + step.phase.value_or("none");
  if (step.game) note += ", game " + std::to_string(*step.game);
  if (step.hover) {
    client.SetHover(*step.hover);
    note += ", champion " + std::to_string(*step.hover) + " hovered";
  }
  if (step.champion) {
    client.SetLockedChampion(*step.champion);
    note += ", champion " + std::to_string(*step.champion) + " locked in";
  }
  for (const auto& [event, binding] : step.bindings) {
    client.SetGameEvent(event, binding);
    note += ", the player binds " + event + " to " + binding;
  }
  if (step.faults) {
    // A step's list replaces the faults of earlier steps and does not add to them.
    client.ClearFaults();
    for (const StepFault& f : *step.faults) {
      client.SetFault(f.method, f.path, f.fault, f.times);
      note += ", " + f.method + " " + f.path + " answers " +
              (f.fault.kind == Fault::Kind::status ? std::to_string(f.fault.status) : FaultKindName(f.fault.kind));
    }
    if (step.faults->empty()) note += ", no more faults";
  }
  if (step.stream) {
    if (*step.stream == "drop") {
      client.DropStreams();
      note += ", the event streams dropped";
    } else {
      client.SetStreamMode(*StreamModeFromName(*step.stream));
      note += ", the event stream " + *step.stream;
    }
  }
  return note;
}

}  // namespace simulator

namespace simulator {
namespace {

// Plain HTTP on 127.0.0.1, for test binaries that cannot hold a simulator of
// their own (the Windows tests under Wine). Every call answers 200 with what
// it read, or 400.
class ControlServerImpl final : public ControlServer {
 public:
  // The handlers keep a reference to the client, so it must outlive this server. They take no lock
  // of their own, as the client's methods do that. A handler that sets no status answers 200.
  bool start(ClientSimulator& client) {
    server_.Post("/reset", [&client](const httplib::Request&, httplib::Response&) {
      client.Reset();
      // A reset leaves no session at all; this gives the next test a client that sits in the
      // lobby.
      client.SetPhase("Lobby");
    });
    server_.Post("/locale", [&client](const httplib::Request& req, httplib::Response&) {
      // The ending " asked" is six characters long: "de_DE asked" sets de_DE and leaves it off the
      // command line, plain "de_DE" puts it there.
      const bool asked = req.body.ends_with(" asked");
      client.SetLocale(asked ? req.body.substr(0, req.body.size() - 6) : req.body, !asked);
    });
    server_.Post("/stream", [&client](const httplib::Request& req, httplib::Response& res) {
      if (req.body == "drop") {
        client.DropStreams();
      } else if (auto mode = StreamModeFromName(req.body)) {
        client.SetStreamMode(*mode);
      } else {
        res.status = 400;
      }
    });
    server_.Get("/subscribed", [&client](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::to_string(client.Subscribed()), "text/plain");
    });
    server_.Post("/phase", [&client](const httplib::Request& req, httplib::Response&) {
      // The word null means no session. Other text is taken as the phase without being checked
      // against the known ones.
      client.SetPhase(req.body == "null" ? std::nullopt : std::optional<std::string>(req.body));
    });
    server_.Post("/game", [&client](const httplib::Request& req, httplib::Response& res) {
      try {
        // stoll throws when the text has no number at its start or one too large, and both become
        // a 400 with the id unchanged.
        client.SetGameId(std::stoll(req.body));
      } catch (const std::exception&) {
        res.status = 400;
      }
    });
    server_.Post("/champion", [&client](const httplib::Request& req, httplib::Response& res) {
      try {
        client.SetLockedChampion(std::stoll(req.body));
      } catch (const std::exception&) {
        res.status = 400;
      }
    });
    // "480 103:MIDDLE 222:BOTTOM": the queue, then each pick and its position.
    server_.Post("/lobby", [&client](const httplib::Request& req, httplib::Response& res) {
      std::istringstream words(req.body);
      int64_t queue = 0;
      if (!(words >> queue)) {
        res.status = 400;
        return;
      }
      std::vector<ClientSimulator::LobbyPick> picks;
      for (std::string word; words >> word;) {
        const auto colon = word.find(':');
        try {
          // Without a colon the whole word is the champion and the position is empty: "103" gives
          // 103 and "", "222:BOTTOM" gives 222 and "BOTTOM".
          picks.push_back(
              {std::stoll(word.substr(0, colon)), colon == std::string::npos ? "" : word.substr(colon + 1)});
        } catch (const std::exception&) {
          // Returns before the lobby is set, so one bad pick leaves the old lobby whole.
          res.status = 400;
          return;
        }
      }
      client.SetLobby(queue, std::move(picks));
    });
    server_.Post("/champ-select-session", [&client](const httplib::Request& req, httplib::Response&) {
      // An empty body ends the replay and brings the built session back.
      client.SetChampSelectSession(req.body.empty() ? std::nullopt : std::optional<std::string>(req.body));
    });
    // "103 MIDDLE".
    server_.Post("/given", [&client](const httplib::Request& req, httplib::Response& res) {
      std::istringstream words(req.body);
      int64_t champion = 0;
      std::string position;
      if (!(words >> champion)) {
        res.status = 400;
        return;
      }
      // The position may be left out and is then empty.
      words >> position;
      client.SetGivenChampion(champion, position);
    });
    server_.Post("/hover", [&client](const httplib::Request& req, httplib::Response& res) {
      try {
        client.SetHover(std::stoll(req.body));
      } catch (const std::exception&) {
        res.status = 400;
      }
    });
    server_.Post("/game-event", [&client](const httplib::Request& req, httplib::Response& res) {
      // The first line is the event and the rest is the binding, which may be empty. A body
      // without a line break is refused.
      const size_t cut = req.body.find('\n');
      if (cut == std::string::npos) {
        res.status = 400;
        return;
      }
      client.SetGameEvent(req.body.substr(0, cut), req.body.substr(cut + 1));
    });
    server_.Post("/input-settings",
                 [&client](const httplib::Request& req, httplib::Response&) { client.SetInputSettings(req.body); });
    server_.Get("/input-settings", [&client](const httplib::Request&, httplib::Response& res) {
      res.set_content(client.InputSettings(), "application/json");
    });
    server_.Post("/fault", [&client](const httplib::Request& req, httplib::Response& res) {
      rapidjson::Document d;
      d.Parse(req.body.c_str());
      // Takes the same form as a fault in a scenario step; a body that lacks the method or the
      // path gets 400.
      auto f = d.HasParseError() ? std::nullopt : FaultFromJson(d);
      if (!f) {
        res.status = 400;
        return;
      }
      client.SetFault(f->method, f->path, f->fault, f->times);
    });
    server_.Post("/clear-faults", [&client](const httplib::Request&, httplib::Response&) { client.ClearFaults(); });
    server_.Post("/clear-requests", [&client](const httplib::Request&, httplib::Response&) { client.ClearRequests(); });
    server_.Get("/handshakes", [&client](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::to_string(client.Handshakes()), "text/plain");
    });
    server_.Get("/requests", [&client](const httplib::Request& req, httplib::Response& res) {
      // Without the parameter the answer covers the log from its start.
      const size_t first = req.has_param("first") ? std::stoul(req.get_param_value("first")) : 0;
      rapidjson::StringBuffer out;
      rapidjson::Writer<rapidjson::StringBuffer> w(out);
      w.StartArray();
      for (const auto& r : client.RequestsSince(first)) {
        w.StartObject();
        w.Key("method");
        w.String(r.method.c_str(), static_cast<rapidjson::SizeType>(r.method.size()));
        w.Key("path");
        w.String(r.path.c_str(), static_cast<rapidjson::SizeType>(r.path.size()));
        w.Key("body");
        // The length is passed along, so a body that contains a NUL byte is written whole.
        w.String(r.body.c_str(), static_cast<rapidjson::SizeType>(r.body.size()));
        w.Key("atMs");
        // Counted from the epoch of the clock that took the time, so it serves to compare requests
        // with one another.
        w.Int64(std::chrono::duration_cast<std::chrono::milliseconds>(r.at.time_since_epoch()).count());
        w.Key("headers");
        w.StartArray();
        for (const auto& [name, value] : r.headers) {
          w.StartArray();
          w.String(name.c_str(), static_cast<rapidjson::SizeType>(name.size()));
          w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
          w.EndArray();
        }
        w.EndArray();
        w.EndObject();
      }
      w.EndArray();
      res.set_content(out.GetString(), "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    return waitUntilRunning(server_);
  }
  ~ControlServerImpl() override {
    // Ends the server thread before the members go. The client must still exist now, as a request
    // may be running.
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string BaseURL() const override { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace

std::unique_ptr<ControlServer> ControlServer::Start(ClientSimulator& client) {
  auto server = std::make_unique<ControlServerImpl>();
  if (!server->start(client)) return nullptr;
  return server;
}

}  // namespace simulator
