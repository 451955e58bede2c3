-- The generation of the sessions: a number that grows whenever something happens that can end a session
-- or change what it stands for (a session closed, deleted or moved to another company, a user
-- deactivated, renamed or deleted), whoever does it: a server, the administration tool or somebody with
-- the database open by hand. A server remembers the sessions it found valid together with the generation
-- it read with them, and accepts a call on what it remembers only while the generation is still the same,
-- so reading this one row is all a call's check costs until then. Every server sees the same number, so a
-- session ended on one is refused by every other at its next call.
CREATE TABLE QV_SESGEN (
    COD_GENE SMALLINT NOT NULL,
    NUM_GENE BIGINT NOT NULL,
    PRIMARY KEY (COD_GENE)
);
INSERT INTO QV_SESGEN (COD_GENE, NUM_GENE) VALUES (1, 0);

-- The last-use time (FEC_ULTI) is left out on purpose: every session writes it once a minute, and a
-- server reads it afresh itself once a minute anyway.
-- engine: sqlite
CREATE TRIGGER TR_QV_SESION_GENE_U AFTER UPDATE OF HAS_TOKE, COD_USUA, COD_EMPR, COD_PROG, FEC_CIER
ON QV_SESION BEGIN UPDATE QV_SESGEN SET NUM_GENE = NUM_GENE + 1; END;
-- engine: sqlite
CREATE TRIGGER TR_QV_SESION_GENE_D AFTER DELETE ON QV_SESION WHEN OLD.FEC_CIER IS NULL
BEGIN UPDATE QV_SESGEN SET NUM_GENE = NUM_GENE + 1; END;
-- engine: sqlite
CREATE TRIGGER TR_GN_USUAR_GENE_U AFTER UPDATE OF COD_USUA, EST_USUA ON GN_USUAR
BEGIN UPDATE QV_SESGEN SET NUM_GENE = NUM_GENE + 1; END;
-- engine: sqlite
CREATE TRIGGER TR_GN_USUAR_GENE_D AFTER DELETE ON GN_USUAR
BEGIN UPDATE QV_SESGEN SET NUM_GENE = NUM_GENE + 1; END;

-- The body is a plain quoted string: the server reads every statement it sends as the suite's SQL, which
-- knows no dollar quotes.
-- engine: postgresql
CREATE FUNCTION QV_SESGEN_SUBIR() RETURNS TRIGGER LANGUAGE plpgsql AS
'BEGIN UPDATE QV_SESGEN SET NUM_GENE = NUM_GENE + 1; RETURN NULL; END';
-- engine: postgresql
CREATE TRIGGER TR_QV_SESION_GENE_U AFTER UPDATE OF HAS_TOKE, COD_USUA, COD_EMPR, COD_PROG, FEC_CIER
ON QV_SESION FOR EACH ROW EXECUTE FUNCTION QV_SESGEN_SUBIR();
-- engine: postgresql
CREATE TRIGGER TR_QV_SESION_GENE_D AFTER DELETE ON QV_SESION FOR EACH ROW WHEN (OLD.FEC_CIER IS NULL)
EXECUTE FUNCTION QV_SESGEN_SUBIR();
-- engine: postgresql
CREATE TRIGGER TR_GN_USUAR_GENE_U AFTER UPDATE OF COD_USUA, EST_USUA ON GN_USUAR
FOR EACH ROW EXECUTE FUNCTION QV_SESGEN_SUBIR();
-- engine: postgresql
CREATE TRIGGER TR_GN_USUAR_GENE_D AFTER DELETE ON GN_USUAR FOR EACH ROW EXECUTE FUNCTION QV_SESGEN_SUBIR();
