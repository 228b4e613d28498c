-- LISTEN, UNLISTEN and NOTIFY within one session (delivery between sessions: tests/cli/session_commands_server.py)
SELECT vq_listening_channels();
LISTEN alpha;
LISTEN beta;
LISTEN alpha;
SELECT vq_listening_channels();
-- a rolled-back LISTEN leaves nothing
BEGIN;
LISTEN gamma;
ROLLBACK;
SELECT vq_listening_channels();
UNLISTEN alpha;
UNLISTEN nosuch;
SELECT vq_listening_channels();
-- channel and payload limits, on a channel nobody listens to
SELECT vq_notify('other', repeat('x', 7999));
SELECT vq_notify('other', repeat('x', 8000));
SELECT vq_notify(repeat('c', 63), 'x');
SELECT vq_notify(repeat('c', 64), 'x');
SELECT vq_notify(NULL, NULL);
SELECT vq_notify('', 'x');
NOTIFY other;
NOTIFY other, 'payload';
BEGIN;
NOTIFY other, 'a';
NOTIFY other, 'a';
SAVEPOINT s;
NOTIFY other, 'b';
ROLLBACK TO s;
COMMIT;
-- DISCARD ALL ends every registration
LISTEN delta;
DISCARD ALL;
SELECT vq_listening_channels();
UNLISTEN *;
