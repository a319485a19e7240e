/* The part of the suite's database that Balanços reads and writes. Dialect 3, character set WIN1252. */

create table COMPONEN (
  CODIGO varchar(20) not null,
  COMPONENTE varchar(70),
  GRUPO varchar(5),
  FAMILIA varchar(30),
  UNID varchar(4),
  CONTROLADA varchar(3),
  CUSTOUNITUS numeric(15,8),
  CUSTOUNITR numeric(15,8),
  MULTIPLICADOR numeric(18,8),
  DIVISORUNID numeric(18,8),
  PRECOUS numeric(18,8),
  PRECOR numeric(18,8),
  QDEESTOQUE double precision,
  ESTOQUECRITICO double precision,
  ESTOQUEMAXIMO double precision,
  TRIBUTACAO varchar(3),
  ICMS numeric(18,8),
  FABRICANTE varchar(40),
  FORNECEDOR varchar(40),
  LOTE varchar(30),
  FATORCORRECAO numeric(18,8),
  DENSIDADE numeric(18,8),
  USAEXCIPIENTE varchar(1),
  DOSAGEMMIN numeric(18,8),
  DOSAGEMMAX numeric(18,8),
  DOSEMINPERC numeric(18,8),
  DOSEMAXPERC numeric(18,8),
  FICHATECNICA blob,
  EXCIPIENTE varchar(40),
  VALIDADE timestamp,
  DCB varchar(15),
  LISTA varchar(2),
  USOCONTINUO varchar(1),
  VALIDADEPRODMANIP numeric(18,8),
  FATORDILUICAO numeric(18,8),
  CORCAPSULA varchar(25),
  COMISSAO numeric(18,8),
  MEQ numeric(18,8),
  GRUPOF varchar(1),
  TEMPOMANIP integer,
  BC numeric(18,8),
  UNID_VENDA varchar(4),
  CUSTOFIXO numeric(18,8),
  USAR_FORMPRECO varchar(1),
  GRUPOS varchar(12),
  TIPORECEITA varchar(5),
  REGMSMEDICAM varchar(15),
  EXCIPIENTE2 varchar(40),
  EXCIPIENTE3 varchar(40),
  EXCIPIENTE4 varchar(40),
  EXCIPIENTE5 varchar(40),
  CLASSE varchar(20),
  DESCONTO numeric(18,8),
  CONDARMAZENA varchar(240),
  ALIQIPI numeric(18,8),
  ALIQISS numeric(18,8),
  BASEICMS numeric(18,8),
  SUBSTRIB varchar(1),
  LUCROST numeric(18,8),
  ICMSECF numeric(18,8),
  CST numeric(18,8),
  NOMECIENTIFICO varchar(40),
  GRUPOPRECO varchar(60),
  constraint PK_COMPONEN primary key (CODIGO)
);
create index IX_COMPONEN_GRUPO on COMPONEN (GRUPO);
create index IX_COMPONEN_COMPONENTE on COMPONEN (COMPONENTE);

create table USUARIOS (
  USUARIO varchar(30) not null,
  CODIGO varchar(10),
  SENHA varchar(12),
  ACESSO varchar(100),
  ARQUIVO varchar(8),
  LOGADO varchar(1),
  ESTACAO varchar(15),
  CONSIST_INICIAL varchar(1),
  DEFVIDEOVEL integer,
  constraint PK_USUARIOS primary key (USUARIO)
);

create table ESTACOES (
  ESTACAO varchar(3) not null,
  DATBASNAM varchar(60),
  TIPO varchar(16),
  ATCAIXA varchar(60),
  ESVAZIAR varchar(3),
  EMUSO varchar(3),
  CAMINHOREQUISICAO varchar(80),
  CAMINHOOM varchar(80),
  CAMINHOECF varchar(80),
  CAMINHOSEQUENCIAL1 varchar(80),
  CAMINHO2 varchar(80),
  ROTULO1 varchar(80),
  ROTULO2 varchar(80),
  ROTULO3 varchar(80),
  ROTULO4 varchar(80),
  ROTULO5 varchar(80),
  ROTULO6 varchar(80),
  USUARIO varchar(60),
  CNPJ varchar(14),
  BALANCOCORRENTE date,
  constraint PK_ESTACOES primary key (ESTACAO)
);
create index IX_ESTACOES_CNPJ on ESTACOES (CNPJ);

create table BALANCOS (
  DATABALANCO date not null,
  CODIGO varchar(13) not null,
  QDE numeric(15,6),
  UNID varchar(4),
  LOJA varchar(14) not null,
  constraint PK_BALANCOS primary key (DATABALANCO, CODIGO, LOJA)
);
create index IX_BALANCOS_LOJA_DATA on BALANCOS (LOJA, DATABALANCO);

create table DATASBAL (
  DATABALANCO date not null,
  LOJA varchar(14) not null,
  constraint PK_DATASBAL primary key (DATABALANCO, LOJA)
);

commit;
