// A strict reader of multipart/form-data bodies: it refuses anything that
// does not follow the byte layout the client promises, so a test that goes
// through the fake API also proves the body's exact form.
export function parseMultipart(contentType, body) {
  const m = /^multipart\/form-data; boundary=([^;\s]+)$/.exec(contentType || '');
  if (!m) throw new Error(`not a multipart content type: ${contentType}`);
  const boundary = m[1];
  const delimiter = Buffer.from(`--${boundary}`);
  const closing = Buffer.from(`--${boundary}--\r\n`);
  const parts = [];
  let at = 0;
  for (;;) {
    if (body.subarray(at).equals(closing)) return parts;
    if (!body.subarray(at, at + delimiter.length).equals(delimiter)) throw new Error(`expected boundary at byte ${at}`);
    at += delimiter.length;
    if (body.toString('latin1', at, at + 2) !== '\r\n') throw new Error('boundary not followed by CRLF');
    at += 2;
    const headEnd = body.indexOf('\r\n\r\n', at, 'latin1');
    if (headEnd < 0) throw new Error('part without blank line');
    const head = body.toString('utf8', at, headEnd).split('\r\n');
    at = headEnd + 4;
    const disposition = /^Content-Disposition: form-data; name="([^"]*)"(?:; filename="([^"]*)")?$/.exec(head[0]);
    if (!disposition) throw new Error(`bad disposition line: ${head[0]}`);
    let type = null;
    if (head.length > 1) {
      const t = /^Content-Type: (.+)$/.exec(head[1]);
      if (!t || head.length > 2) throw new Error(`bad part header: ${head.slice(1).join(' | ')}`);
      type = t[1];
    }
    const next = body.indexOf(Buffer.concat([Buffer.from('\r\n'), delimiter]), at);
    if (next < 0) throw new Error('part without end');
    parts.push({ name: disposition[1], filename: disposition[2] ?? null, type, data: body.subarray(at, next) });
    at = next + 2;
  }
}
