"""A certificate authority made for one test with Debian's `openssl` command.

    ca = TestCA(dir)                                   # a new CA (EC P-256, valid 2 days)
    cert = ca.issue("good", dns=["localhost"], ips=["127.0.0.1"])   # -> ServerCert
    Dovecot(tls=cert), SmtpSink(tls=cert); quillpad's tls_ca_file = ca.cert_file

Certificates for a wrong name are issued the same way (ips=[] and dns=["mail.example"]);
a second TestCA plays an authority that quillpad does not know.
"""
import os
import subprocess

OPENSSL = "/usr/bin/openssl"


class ServerCert:
    def __init__(self, cert_file, key_file):
        self.cert_file = cert_file
        self.key_file = key_file


def _run(args, cwd):
    r = subprocess.run([OPENSSL] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise RuntimeError("openssl " + " ".join(args) + " failed:\n" + r.stdout.decode(errors="replace"))


class TestCA:
    def __init__(self, dir, name="Quillpad test CA"):
        if not os.path.exists(OPENSSL):
            raise RuntimeError("openssl is not installed (run scripts/install-deps.sh)")
        self.dir = dir
        os.makedirs(dir, exist_ok=True)
        self.cert_file = os.path.join(dir, "ca.pem")
        self.key_file = os.path.join(dir, "ca.key")
        _run(["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", self.key_file, "-out", self.cert_file, "-days", "2", "-subj", f"/CN={name}",
              "-addext", "basicConstraints=critical,CA:TRUE",
              "-addext", "keyUsage=critical,keyCertSign,cRLSign"], dir)

    def issue(self, stem, dns=("localhost",), ips=("127.0.0.1",)):
        """A server certificate and key signed by this CA for the given names and addresses."""
        key = os.path.join(self.dir, stem + ".key")
        csr = os.path.join(self.dir, stem + ".csr")
        cert = os.path.join(self.dir, stem + ".pem")
        ext = os.path.join(self.dir, stem + ".ext")
        alt = [f"DNS:{d}" for d in dns] + [f"IP:{i}" for i in ips]
        with open(ext, "w") as f:
            f.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                    f"subjectAltName={','.join(alt)}\n")
        cn = (list(dns) + list(ips))[0]
        _run(["req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", key, "-out", csr, "-subj", f"/CN={cn}"], self.dir)
        _run(["x509", "-req", "-in", csr, "-CA", self.cert_file, "-CAkey", self.key_file,
              "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext], self.dir)
        os.chmod(key, 0o644)  # servers that drop privileges read it too
        return ServerCert(cert, key)
