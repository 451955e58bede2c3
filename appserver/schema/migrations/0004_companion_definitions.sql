-- What the suite's companion libraries keep with the outputs a user defines for a program: who made each
-- one, the statement and parameter values of the selection it was defined on (so that the report manager
-- can open it away from the program's window), the dataset fields it may use, and for graphs and Word
-- documents their own settings. Statements and parameter values are kept as the client sent them; they
-- run again through the server's client rules like any other client statement.

-- Dynamic reports: the owner and the selection only; the report layout is the report library's.
ALTER TABLE GN_DREPO ADD COLUMN COD_USUA VARCHAR(8);
ALTER TABLE GN_DREPO ADD COLUMN SQL_DREP TEXT;
ALTER TABLE GN_DREPO ADD COLUMN PAR_DREP TEXT;

-- Graphs: kind "B" bars, "L" lines, "P" pie; the category field, the optional series field, the value
-- field (none when counting) and the aggregate "C" count, "S" sum, "A" average; the fields of the dataset
-- as "NAME|label|N or T" lines.
ALTER TABLE GN_DGRAF ADD COLUMN COD_USUA VARCHAR(8);
ALTER TABLE GN_DGRAF ADD COLUMN TIP_DGRA VARCHAR(1);
ALTER TABLE GN_DGRAF ADD COLUMN CAM_CATE VARCHAR(30);
ALTER TABLE GN_DGRAF ADD COLUMN CAM_SERI VARCHAR(30);
ALTER TABLE GN_DGRAF ADD COLUMN CAM_VALO VARCHAR(30);
ALTER TABLE GN_DGRAF ADD COLUMN AGR_DGRA VARCHAR(1);
ALTER TABLE GN_DGRAF ADD COLUMN LIS_CAMP TEXT;
ALTER TABLE GN_DGRAF ADD COLUMN SQL_DGRA TEXT;
ALTER TABLE GN_DGRAF ADD COLUMN PAR_DGRA TEXT;

-- Word documents: the template (a DOCX whose merge fields name dataset fields) and its file name, the
-- merge of "R" the current record or "T" every record (one section each), the fields as for graphs.
ALTER TABLE GN_CWORD ADD COLUMN COD_USUA VARCHAR(8);
ALTER TABLE GN_CWORD ADD COLUMN ARC_CWOR VARCHAR(250);
ALTER TABLE GN_CWORD ADD COLUMN PLA_CWOR BLOB;
ALTER TABLE GN_CWORD ADD COLUMN MOD_CWOR VARCHAR(1);
ALTER TABLE GN_CWORD ADD COLUMN LIS_CAMP TEXT;
ALTER TABLE GN_CWORD ADD COLUMN SQL_CWOR TEXT;
ALTER TABLE GN_CWORD ADD COLUMN PAR_CWOR TEXT;
