#include <qt/feepolicyconfig.h>

#include <chainparamsbase.h>
#include <common/args.h>
#include <fs.h>
#include <qt/guiutil_window.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSaveFile>

#include <cmath>
#include <optional>

namespace {

/** A config larger than this is not a config the price server wrote. */
constexpr qint64 MAX_CONFIG_BYTES = 16 * 1024 * 1024;

/** The file's root object; none when it cannot be read or is not an
 *  object. Only a regular file is opened (a FIFO would block the GUI). */
std::optional<QJsonObject> ReadConfigRoot(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile()) return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.read(MAX_CONFIG_BYTES + 1);
    if (bytes.size() > MAX_CONFIG_BYTES) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

/** A JSON number that is a whole value in the 64-bit range, else 0. */
qint64 WholeNumberOrZero(const QJsonValue& value)
{
    if (!value.isDouble()) return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < -9.0e15 || d > 9.0e15) return 0;
    return static_cast<qint64>(d);
}

} // namespace

uint16_t NodeRpcPort()
{
    return static_cast<uint16_t>(g_args.GetIntArg("-rpcport", BaseParams().RPCPort()));
}

bool FillNodeRpcSection(QJsonObject& section)
{
    section = QJsonObject();
    section.insert(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    section.insert(QStringLiteral("port"), static_cast<int>(NodeRpcPort()));
    const std::string user = g_args.GetArg("-rpcuser", "");
    const std::string password = g_args.GetArg("-rpcpassword", "");
    if (!user.empty() && !password.empty()) {
        section.insert(QStringLiteral("user"), QString::fromStdString(user));
        section.insert(QStringLiteral("password"), QString::fromStdString(password));
    } else {
        const fs::path cookie = AbsPathForConfigVal(PathFromUtf8String(g_args.GetArg("-rpccookiefile", ".cookie")));
        section.insert(QStringLiteral("cookie"), GUIUtil::PathToQString(cookie));
    }
    return true;
}

void RefreshNodeRpcSection(const QString& path)
{
    std::optional<QJsonObject> root = ReadConfigRoot(path);
    if (!root) return;
    QJsonObject fresh;
    FillNodeRpcSection(fresh);
    const QJsonValue old = root->value(QStringLiteral("node_rpc"));
    if (old.isObject() && old.toObject().contains(QStringLiteral("_comment"))) {
        fresh.insert(QStringLiteral("_comment"), old.toObject().value(QStringLiteral("_comment")));
    }
    root->insert(QStringLiteral("node_rpc"), fresh);

    // Whole file to a temporary beside it, owner-only, then renamed over
    // the old one: the user's config is never left half written.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(*root).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

QString CheckPriceServerPort(const QString& path)
{
    const std::optional<QJsonObject> root = ReadConfigRoot(path);
    if (!root) return {};
    const QJsonValue section = root->value(QStringLiteral("node_rpc"));
    if (!section.isObject() || section.toObject().isEmpty()) return {};
    const qint64 configured = WholeNumberOrZero(section.toObject().value(QStringLiteral("port")));
    const uint16_t node = NodeRpcPort();
    if (configured == node) return {};
    return QCoreApplication::translate("FeePolicyDialog",
                                       "The price server config at %1 publishes to port %2, but this node listens on %3. "
                                       "Nothing will reach it until that is corrected — the sidecar reports the refusals "
                                       "only in its own log.")
        .arg(path)
        .arg(configured)
        .arg(node);
}
