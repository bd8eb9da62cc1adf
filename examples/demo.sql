-- The demo database of examples/demo.kvm. Kovrel IDE and `kovrel-updatesql module` create
-- demo.db from this script when it is missing; delete demo.db to start again.

CREATE TABLE CUSTOMER (
  ID      INTEGER NOT NULL PRIMARY KEY,
  NAME    VARCHAR(60) NOT NULL,
  CITY    VARCHAR(40),
  EMAIL   VARCHAR(80)
);

CREATE TABLE ORDERS (
  ORDER_NO    INTEGER NOT NULL PRIMARY KEY,
  CUSTOMER_ID INTEGER NOT NULL REFERENCES CUSTOMER (ID),
  ORDER_DATE  DATE NOT NULL,
  STATUS      VARCHAR(12) DEFAULT 'open'
);

-- One line of an order: the key is the order and the line's number within it.
CREATE TABLE ORDER_LINES (
  ORDER_NO  INTEGER NOT NULL REFERENCES ORDERS (ORDER_NO),
  LINE_NO   INTEGER NOT NULL,
  PRODUCT   VARCHAR(60) NOT NULL,
  QUANTITY  INTEGER NOT NULL,
  PRICE     NUMERIC(10, 2) NOT NULL,
  PRIMARY KEY (ORDER_NO, LINE_NO)
);

-- Column names that only work quoted: mixed case, blanks and reserved words.
CREATE TABLE "Notes" (
  "NoteId"    INTEGER NOT NULL PRIMARY KEY,
  "Order"     INTEGER REFERENCES ORDERS (ORDER_NO),
  "Select"    VARCHAR(20),
  "Note Text" VARCHAR(200),
  "createdBy" VARCHAR(30)
);

INSERT INTO CUSTOMER (ID, NAME, CITY, EMAIL) VALUES
  (1, 'Ada Lindqvist', 'Uppsala', 'ada@example.com'),
  (2, 'Bruno Keller', 'Basel', 'bruno@example.com'),
  (3, 'Chiara O''Neill', 'Cork', NULL);

INSERT INTO ORDERS (ORDER_NO, CUSTOMER_ID, ORDER_DATE, STATUS) VALUES
  (1001, 1, '2026-03-02', 'shipped'),
  (1002, 2, '2026-03-05', 'open'),
  (1003, 1, '2026-03-09', 'open');

INSERT INTO ORDER_LINES (ORDER_NO, LINE_NO, PRODUCT, QUANTITY, PRICE) VALUES
  (1001, 1, 'Gear wheel; 40 teeth', 4, 12.50),
  (1001, 2, 'Drive belt', 1, 31.00),
  (1002, 1, 'Bearing 6204', 10, 4.20),
  (1003, 1, 'Gear wheel; 40 teeth', 2, 12.50);

INSERT INTO "Notes" ("NoteId", "Order", "Select", "Note Text", "createdBy") VALUES
  (1, 1001, 'express', 'Ship before Friday', 'ada'),
  (2, 1002, 'standard', 'Call before delivery', 'bruno');
