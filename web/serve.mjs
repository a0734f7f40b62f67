// A static file server for build-web/ on 127.0.0.1 only, with the wasm MIME type browsers need
// for streaming compilation, and the pre-compressed copies build-web writes (FILE.br, FILE.gz)
// sent with their Content-Encoding when the browser accepts it. For playing and testing the page
// locally; not a production server.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.png': 'image/png', '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8', '.trace': 'text/plain; charset=utf-8', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

// Brotli first: it is the smaller of the two.
const ENCODINGS = [['br', '.br'], ['gzip', '.gz']];

// The encodings an Accept-Encoding header allows (q=0 refuses one).
export function acceptedEncodings(header) {
  const accepted = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

function pick(file, header, done) {
  const accepted = acceptedEncodings(header);
  const options = ENCODINGS.filter(([name]) => accepted.has(name));
  const next = (i) => {
    if (i >= options.length) return done(file, null);
    fs.stat(file + options[i][1], (err, st) => {
      if (!err && st.isFile()) done(file + options[i][1], options[i][0]);
      else next(i + 1);
    });
  };
  next(0);
}

export function serve(root, port = 0, host = '127.0.0.1') {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(base, '.' + rel);
    // Nothing outside the served folder, whatever the path says.
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.stat(file, (err, st) => {
      if (err || !st.isFile()) {
        res.writeHead(404).end();
        return;
      }
      pick(file, req.headers['accept-encoding'], (sent, encoding) => {
        fs.stat(sent, (err2, sentStat) => {
          if (err2) {
            res.writeHead(404).end();
            return;
          }
          const headers = {
            'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
            'Content-Length': sentStat.size,
            'Cache-Control': 'no-cache',
            Vary: 'Accept-Encoding',
          };
          if (encoding) headers['Content-Encoding'] = encoding;
          res.writeHead(200, headers);
          if (req.method === 'HEAD') res.end();
          else fs.createReadStream(sent).pipe(res);
        });
      });
    });
  });
  return new Promise((resolve) => server.listen(port, host, () => resolve(server)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const root = process.argv[2] || 'build-web';
  const port = Number(process.argv[3] || process.env.PORT || 8080);
  const server = await serve(root, port);
  console.log(`serve-web: http://127.0.0.1:${server.address().port}/ (${root})`);
}
