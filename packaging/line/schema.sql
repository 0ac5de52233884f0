-- The production line's write records in PostgreSQL: one row per write
-- attempt of any station, the record kept whole beside the columns that
-- queries filter on. Run once, as the database's owner:
--   psql -v ON_ERROR_STOP=1 -d usbfwloader -f schema.sql
-- Running it again changes nothing.

BEGIN;

CREATE TABLE IF NOT EXISTS write_records (
    id              bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    record          jsonb       NOT NULL,
    host            text        NOT NULL,
    serial          bigint      NOT NULL,
    library         text        NOT NULL,
    outcome         text        NOT NULL,
    code            integer,
    last_reply_code integer,
    image           text,
    image_sha256    text,
    started         timestamptz NOT NULL,
    finished        timestamptz,
    elapsed_ms      integer,
    confirmation    text,
    attempt         integer     NOT NULL,
    -- When the row arrived, to see how far the line's shipping lags.
    received        timestamptz NOT NULL DEFAULT statement_timestamp(),
    -- A record sent again (a shipper restarted before it could note what it
    -- had sent) is the same attempt: its second insert does nothing.
    CONSTRAINT write_records_attempt UNIQUE (host, serial, library, started, attempt)
);
CREATE INDEX IF NOT EXISTS write_records_unit ON write_records (serial, library, started);
CREATE INDEX IF NOT EXISTS write_records_started ON write_records (started);

-- Lines that are JSON objects but no record (a key field missing or of the
-- wrong type): kept to be looked at, rather than refused, since a shipper
-- that gets an error takes the database for down and tries the same line
-- again for ever, holding back every record behind it.
CREATE TABLE IF NOT EXISTS rejected_lines (
    id       bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    line     text        NOT NULL,
    reason   text        NOT NULL,
    received timestamptz NOT NULL DEFAULT statement_timestamp(),
    line_md5 text GENERATED ALWAYS AS (md5(line)) STORED UNIQUE
);

-- What the stations insert into: the line as it stands in the records file.
-- Its trigger files it as a record, or as a rejected line; the stations may
-- do nothing else.
CREATE OR REPLACE VIEW record_inbox AS SELECT NULL::text AS line WHERE false;

CREATE OR REPLACE FUNCTION file_record_line() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, public AS $$
DECLARE
    r jsonb;
BEGIN
    BEGIN
        r := NEW.line::jsonb;
        IF jsonb_typeof(r) <> 'object' THEN
            RAISE EXCEPTION USING ERRCODE = 'data_exception', MESSAGE = 'not a JSON object';
        END IF;
        INSERT INTO write_records (record, host, serial, library, outcome, code, last_reply_code, image,
                                   image_sha256, started, finished, elapsed_ms, confirmation, attempt)
        VALUES (r, r->>'host', (r->>'serial')::bigint, r->>'library', r->>'outcome', (r->>'code')::integer,
                (r->>'lastReplyCode')::integer, r->>'image', r->>'imageSha256', (r->>'started')::timestamptz,
                (r->>'finished')::timestamptz, (r->>'elapsedMs')::integer, r->>'confirmation',
                (r->>'attempt')::integer)
        ON CONFLICT ON CONSTRAINT write_records_attempt DO NOTHING;
    EXCEPTION WHEN data_exception OR integrity_constraint_violation THEN
        -- Only what is wrong with the line itself; the database's own
        -- troubles (disk full, shutting down) still fail the insert, so
        -- that the station keeps the line and sends it again.
        INSERT INTO rejected_lines (line, reason) VALUES (NEW.line, SQLERRM) ON CONFLICT (line_md5) DO NOTHING;
    END;
    RETURN NEW;
END;
$$;

DROP TRIGGER IF EXISTS record_inbox_file ON record_inbox;
CREATE TRIGGER record_inbox_file INSTEAD OF INSERT ON record_inbox
    FOR EACH ROW EXECUTE FUNCTION file_record_line();

-- The latest attempt on every unit: which image it got, where, when, and
-- whether its application came up with it (confirmation, version_after).
CREATE OR REPLACE VIEW unit_latest AS
SELECT DISTINCT ON (serial, library)
       serial, library, host, outcome, code, last_reply_code, image, image_sha256, started, finished,
       elapsed_ms, confirmation, record->>'versionAfter' AS version_after, attempt, record
  FROM write_records
 ORDER BY serial, library, started DESC, attempt DESC, id DESC;

-- Each station's hours (in the reader's time zone): the attempts by outcome,
-- the share of written among those that tried to write, and the mean time
-- of a written device, as the flasher's own summary counts it.
CREATE OR REPLACE VIEW station_hour AS
SELECT host,
       date_trunc('hour', started) AS hour,
       count(*) FILTER (WHERE outcome = 'written') AS written,
       count(*) FILTER (WHERE outcome = 'failed') AS failed,
       count(*) FILTER (WHERE outcome = 'interrupted') AS interrupted,
       count(*) FILTER (WHERE outcome = 'skipped') AS skipped,
       round(100.0 * count(*) FILTER (WHERE outcome = 'written')
             / nullif(count(*) FILTER (WHERE outcome IN ('written', 'failed', 'interrupted')), 0), 1)
           AS yield_percent,
       round(avg(elapsed_ms) FILTER (WHERE outcome = 'written') / 1000.0, 1) AS mean_seconds_per_device
  FROM write_records
 GROUP BY host, date_trunc('hour', started);

-- Failed and interrupted attempts by the write's result code and the
-- device's last reply code, with the status text most of them showed.
CREATE OR REPLACE VIEW failures_by_code AS
SELECT code,
       last_reply_code,
       count(*) AS failures,
       count(DISTINCT (serial, library)) AS units,
       count(DISTINCT host) AS stations,
       min(started) AS first,
       max(started) AS last,
       mode() WITHIN GROUP (ORDER BY record->>'result') AS result
  FROM write_records
 WHERE outcome IN ('failed', 'interrupted')
 GROUP BY code, last_reply_code;

-- The stations' login roles join usbfwloader_station, which may only insert
-- lines; the quality engineer's join usbfwloader_reader.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'usbfwloader_station') THEN
        CREATE ROLE usbfwloader_station NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'usbfwloader_reader') THEN
        CREATE ROLE usbfwloader_reader NOLOGIN;
    END IF;
END;
$$;
REVOKE ALL ON write_records, rejected_lines, record_inbox, unit_latest, station_hour, failures_by_code FROM PUBLIC;
REVOKE ALL ON FUNCTION file_record_line() FROM PUBLIC;
GRANT INSERT ON record_inbox TO usbfwloader_station;
GRANT SELECT ON write_records, rejected_lines, unit_latest, station_hour, failures_by_code TO usbfwloader_reader;

COMMIT;
