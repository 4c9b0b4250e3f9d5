"""JSON-RPC over HTTP with cookie or password login (standard library)."""

import base64
import http.client
import json


class JSONRPCError(Exception):
    """A reply that carries an error object."""

    def __init__(self, error):
        super().__init__("%s (%s)" % (error.get("message"), error.get("code")))
        self.error = error
        self.code = error.get("code")
        self.message = error.get("message")


class RPCConnectionError(Exception):
    """No connection, or no reply."""


class RPCClient:
    """One HTTP request per call, on a fresh connection."""

    def __init__(self, port, credentials, host="127.0.0.1", timeout=60, path="/"):
        self.host = host
        self.port = port
        self.credentials = credentials
        self.timeout = timeout
        self.path = path

    def call(self, method, *params):
        body = json.dumps({"method": method, "params": list(params), "id": 1})
        auth = base64.b64encode(self.credentials.encode()).decode()
        conn = http.client.HTTPConnection(self.host, self.port, timeout=self.timeout)
        try:
            conn.request("POST", self.path, body, {"Authorization": "Basic " + auth,
                                                   "Content-Type": "application/json"})
            response = conn.getresponse()
            data = response.read()
        except (OSError, http.client.HTTPException) as e:
            raise RPCConnectionError(str(e)) from e
        finally:
            conn.close()
        if response.status == 401:
            raise RPCConnectionError("HTTP 401: authorization failed")
        try:
            reply = json.loads(data.decode())
        except ValueError as e:
            raise RPCConnectionError("HTTP %d, not JSON: %r" % (response.status, data[:200])) from e
        if reply.get("error") is not None:
            raise JSONRPCError(reply["error"])
        return reply.get("result")

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        return lambda *params: self.call(name, *params)
