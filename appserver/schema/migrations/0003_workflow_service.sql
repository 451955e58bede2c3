-- What the workflow service keeps beside the tables the module reads: the state and the people of a case,
-- its history, the rule behind each validation code and the document of a case.

-- Where a case stands beyond its process: its state, the company, the employee and contract of the
-- record it belongs to, and who moved it last (COD_EMPL stays the employee who asked for it).
ALTER TABLE WF_NTARE ADD COLUMN COD_ESTA INTEGER;
ALTER TABLE WF_NTARE ADD COLUMN COD_EMPR SMALLINT;
ALTER TABLE WF_NTARE ADD COLUMN EMP_REGI DOUBLE PRECISION;
ALTER TABLE WF_NTARE ADD COLUMN NRO_CONT VARCHAR(12);
ALTER TABLE WF_NTARE ADD COLUMN EMP_TRAN DOUBLE PRECISION;

-- The state a case takes when it follows a transition.
ALTER TABLE WF_NTRAN ADD COLUMN COD_ESTA INTEGER;

-- When a validation of a process runs ("B" before, "A" after applying a step) and which values it gets:
-- a comma-separated list of field names, constants and ":field" templates.
ALTER TABLE WF_NPPVA ADD COLUMN EVE_VALI VARCHAR(1);
ALTER TABLE WF_NPPVA ADD COLUMN PAR_VALI VARCHAR(250);

-- The rule behind a validation code: "R" every value present, "P" every value a positive number,
-- "D" dates (ddmmyyyy) in ascending order.
CREATE TABLE WF_NVALI (
    ACT_USUA VARCHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA VARCHAR(1),
    COD_VALI INTEGER NOT NULL,
    NOM_VALI VARCHAR(100),
    TIP_VALI VARCHAR(1),
    PRIMARY KEY (COD_VALI)
);

-- Every step a case took, numbered within the case.
CREATE TABLE WF_NHTAR (
    ACT_USUA VARCHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA VARCHAR(1),
    CAS_CONT INTEGER NOT NULL,
    NUM_HTAR INTEGER NOT NULL,
    COD_PROC INTEGER,
    COD_ESTA INTEGER,
    COD_EMPL DOUBLE PRECISION,
    OBS_ERVA TEXT,
    PRIMARY KEY (CAS_CONT, NUM_HTAR)
);

-- The document of a case: its number, who generated it for whom, whether it was generated and signed.
CREATE TABLE WF_NDOCU (
    ACT_USUA VARCHAR(8),
    ACT_HORA TIMESTAMP,
    ACT_ESTA VARCHAR(1),
    CAS_CONT INTEGER NOT NULL,
    NUM_DOCU INTEGER,
    COD_EMPL DOUBLE PRECISION,
    EMP_SOLI DOUBLE PRECISION,
    GEN_DOCU VARCHAR(1),
    FIR_DOCU VARCHAR(1),
    PRIMARY KEY (CAS_CONT)
);
